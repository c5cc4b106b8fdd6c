#!/usr/bin/env bash
# Runs the package's maintainer scripts against a stand-in udevadm that records its calls: after
# installation the rules are reloaded and the add event replayed for the Quarn bridge (0403:6010)
# only; after removal the rules are reloaded; where udevadm or a running udev is absent
# (containers, chroots) nothing is called; and a failing udevadm never fails the package.
# A running udev is its control socket, /run/udev/control: the cases with and without one run in
# a mount namespace of their own with a private /run. Where no namespace can be made, only the
# case without udevadm runs.
# Usage: MaintainerScriptsTest.sh <package source folder>
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=TestLib.sh
source "$(dirname "$0")/TestLib.sh"

mkdir "$work/bin" "$work/empty"
cat >"$work/bin/udevadm" <<'STANDIN'
#!/bin/sh
echo "$*" >>"$CALLS"
exit "$UDEVADM_STATUS"
STANDIN
chmod +x "$work/bin/udevadm"

# run <namespace: udev|no-udev|none> <PATH> <udevadm's exit status> <script> <argument>
# Returns the script's exit status and leaves udevadm's calls in $work/calls.
run() {
  local namespace=$1 script_env=(env PATH="$2" CALLS="$work/calls" UDEVADM_STATUS="$3")
  local script=$src/$4 arg=$5
  : >"$work/calls"
  if [ "$namespace" = none ]; then
    "${script_env[@]}" /bin/sh "$script" "$arg"
    return
  fi
  local make_udev=true
  if [ "$namespace" = udev ]; then
    make_udev='mkdir /run/udev && perl -MSocket -e "socket(S, AF_UNIX, SOCK_STREAM, 0) and
      bind(S, pack_sockaddr_un(q(/run/udev/control))) or die qq(socket: \$!\n)"'
  fi
  # shellcheck disable=SC2016 # the inner shell expands its own arguments
  unshare --user --map-root-user --mount sh -c \
    "mount -t tmpfs tmpfs /run && $make_udev && exec \"\$@\"" sh \
    "${script_env[@]}" /bin/sh "$script" "$arg"
}

reload='control --reload-rules'
trigger='trigger --action=add --subsystem-match=usb --attr-match=idVendor=0403 --attr-match=idProduct=6010'
# namespace, PATH, udevadm's exit status, script, argument, then udevadm's calls with ";" between
# them ("-": none)
cases="
udev    bin   0 postinst configure $reload;$trigger
udev    bin   1 postinst configure $reload;$trigger
no-udev bin   0 postinst configure -
udev    empty 0 postinst configure -
udev    bin   0 postrm   remove    $reload
udev    bin   1 postrm   remove    $reload
no-udev bin   0 postrm   remove    -
udev    bin   0 postrm   upgrade   -
none    empty 0 postinst configure -
none    empty 0 postrm   remove    -
"
if ! unshare --user --map-root-user --mount true 2>/dev/null; then
  echo "note: no mount namespace can be made here; only the scripts without udevadm run"
  cases=$(grep '^none ' <<<"$cases")
fi

ran=0
while read -r namespace path status script arg expected; do
  [ -n "$namespace" ] || continue
  what="$script $arg ($namespace, udevadm from $path exiting $status)"
  if run "$namespace" "$work/$path" "$status" "$script" "$arg"; then :; else
    fail "$what ended with status $?"
  fi
  calls=$(paste -sd';' "$work/calls")
  [ "${calls:--}" = "$expected" ] || fail "$what called udevadm with \"$calls\", not \"$expected\""
  ran=$((ran + 1))
done <<<"$cases"
echo "maintainer scripts: $ran cases"
