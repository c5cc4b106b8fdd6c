#!/usr/bin/env bash
# Installs what the project needs, builds the tool and starts it with the given arguments
# (pass "Firmware Updater" for the firmware updater).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$(nproc)" --target quarntool quarn_sample_logos
exec build/release/app/quarntool "$@"
