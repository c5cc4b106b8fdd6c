#!/usr/bin/env bash
# Installs the project into a staging folder (DESTDIR) and checks that the program finds its
# data folder at "<program folder>/../Data/", that its libraries resolve, and that it starts
# offscreen as the firmware updater against an emulated device and keeps running. Where strace
# can trace, it also shows the firmware lists reading the staged data folder.
# Usage: StagedInstallTest.sh <build folder>
set -euo pipefail
build=$1
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=TestLib.sh
source "$(dirname "$0")/TestLib.sh"

stage=$work/stage
DESTDIR=$stage cmake --install "$build" >"$work/install.log" || fail "cmake --install failed"

bin_dir=$stage/opt/quarntool/bin
program=$bin_dir/quarntool
[ -x "$program" ] || fail "no program at /opt/quarntool/bin/quarntool"
[ "$(readlink "$stage/usr/bin/quarntool")" = /opt/quarntool/bin/quarntool ] ||
  fail "/usr/bin/quarntool does not link to /opt/quarntool/bin/quarntool"

# The program looks for its data folder as "../Data/" from its own folder.
data=$(cd "$bin_dir/../Data" && pwd -P) || fail "no ../Data beside the program's folder"
[ "$data" = "$(cd "$stage/opt/quarntool/Data" && pwd -P)" ] || fail "../Data is $data"
for logo in SampleLogo1.bin SampleLogo2.bin; do
  [ -s "$data/$logo" ] || fail "the data folder lacks $logo"
done

# The desktop entries start the program in its own folder, where the firmware page's save
# dialog ("../Data" from the working directory) finds the data folder.
for entry in quarntool-logo quarntool-firmware; do
  dir=$(sed -n 's/^Path=//p' "$stage/usr/share/applications/$entry.desktop")
  [ "$dir" = /opt/quarntool/bin ] || fail "$entry.desktop starts the program in \"$dir\""
  [ "$(cd "$stage$dir/../Data" && pwd -P)" = "$data" ] || fail "$entry.desktop: ../Data is not $data"
done

if ldd "$program" | grep -q 'not found'; then
  ldd "$program" >&2
  fail "the installed program has unresolved libraries"
fi

# Firmware and user-data files as a user would put them into the data folder.
for name in 5v12.bin 6v07.bin UserData1.bin; do printf 'not firmware' >"$data/$name"; done

mkdir -m 700 "$work/runtime"
mkdir "$work/device"
run_env=(env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
         QUARN_EMULATED_DEVICE="$work/device")
trace=
if strace -o /dev/null true 2>/dev/null; then
  trace=$work/trace
  run_env+=(strace -f -qq -e "trace=openat,newfstatat,stat,statx" -o "$trace")
else
  echo "note: strace cannot trace here; the data folder's reading is not observed"
fi
# The shell's process becomes the program through exec, so its id is the program's.
# shellcheck disable=SC2016 # the inner shell expands its own arguments
"${run_env[@]}" sh -c 'echo $$ >"$1"; exec "$2" "Firmware Updater"' sh "$work/pid" "$program" \
  >"$work/out" 2>&1 &
launcher=$!
# Connecting to the emulated device creates its flash files (within a minute, however loaded the
# machine); from then on it must keep running.
for _ in $(seq 600); do
  if [ -e "$work/device/flash0.bin" ] || ! kill -0 "$launcher" 2>/dev/null ||
    grep -q "already running" "$work/out"; then break; fi
  sleep 0.1
done
pid=$(cat "$work/pid" 2>/dev/null || true)
if grep -q "already running" "$work/out"; then
  echo "skip: another QuarnTool of this user runs here and holds the single-instance lock"
  exit 77
fi
[ -e "$work/device/flash0.bin" ] || { cat "$work/out" >&2; fail "the program never reached the device"; }
sleep 2
if ! kill -0 "$pid" 2>/dev/null; then
  cat "$work/out" >&2
  fail "the installed program ended within 2 s"
fi
kill -TERM "$pid"
wait "$launcher" || true
pid=

if [ -n "$trace" ]; then
  # The firmware lists open the data folder by the program's own path and look at each file
  # that their masks match.
  grep -F "\"$bin_dir/../Data/\"" "$trace" | grep -q 'O_DIRECTORY) = [0-9]' ||
    fail "the program never opened $bin_dir/../Data/"
  for name in 5v12.bin 6v07.bin UserData1.bin; do
    grep -F "\"$bin_dir/../Data/$name\"" "$trace" | grep -q ') = 0$' ||
      fail "the firmware lists did not find $name"
  done
fi
echo "staged program ran 2 s; data folder: $data"
