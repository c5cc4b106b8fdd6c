#!/usr/bin/env bash
# Checks the desktop entries with desktop-file-validate and the udev rule with "udevadm verify"
# where udev has it, and always with a syntax and policy check of our own.
# Usage: ShortcutsAndUdevTest.sh <package source folder>
set -euo pipefail
src=$1

# shellcheck source=TestLib.sh
source "$(dirname "$0")/TestLib.sh"

command -v desktop-file-validate >/dev/null ||
  fail "desktop-file-validate is missing (desktop-file-utils; see scripts/install-deps.sh)"
desktop-file-validate "$src/quarntool-logo.desktop" "$src/quarntool-firmware.desktop" ||
  fail "desktop-file-validate rejects a desktop entry"

# Each tool's entry starts the one program, the firmware updater with its argument.
entry_has() {  # file, exact line
  grep -qxF "$2" "$src/$1" || fail "$1 lacks the line: $2"
}
entry_has quarntool-logo.desktop 'Name=Quarn Logo Updater'
entry_has quarntool-logo.desktop 'Exec=quarntool'
entry_has quarntool-firmware.desktop 'Name=Quarn Firmware Updater'
entry_has quarntool-firmware.desktop 'Exec=quarntool "Firmware Updater"'
for entry in quarntool-logo.desktop quarntool-firmware.desktop; do
  entry_has "$entry" "Icon=$(basename "$src/quarntool.svg" .svg)"
  grep -q '^Keywords=[^;]' "$src/$entry" || fail "$entry has no keywords"
done

# udev rule syntax: comma-separated KEY[{attribute}]OPERATOR"value" on one line. Match keys
# take == or !=, assignment keys =, +=, -= or :=, and some keys take either.
match_keys=' ACTION DEVPATH KERNEL KERNELS SUBSYSTEM SUBSYSTEMS DRIVER DRIVERS ATTRS TAGS TEST PROGRAM RESULT CONST '
assign_keys=' OWNER GROUP MODE SECLABEL RUN LABEL GOTO IMPORT OPTIONS '
either_keys=' NAME SYMLINK ATTR SYSCTL ENV TAG '
attr_keys=' ATTR ATTRS SYSCTL ENV SECLABEL IMPORT CONST '
optional_attr_keys=' TEST RUN '
pair='^([A-Z]+)(\{[^{}"]+\})?(==|!=|\+=|-=|:=|=)"(([^"\\]|\\.)*)"'
check_rule_line() {  # one line; prints the reason when it is not a valid rule
  local rest=$1 key attr op first=1
  while [ -n "$rest" ]; do
    if [ $first -eq 0 ]; then
      [[ "$rest" =~ ^[[:space:]]*,[[:space:]]*(.*)$ ]] || { echo "missing comma before: $rest"; return; }
      rest=${BASH_REMATCH[1]}
    fi
    first=0
    [[ "$rest" =~ $pair(.*)$ ]] || { echo "not a key, operator and quoted value: $rest"; return; }
    key=${BASH_REMATCH[1]} attr=${BASH_REMATCH[2]} op=${BASH_REMATCH[3]} rest=${BASH_REMATCH[6]}
    rest=${rest%"${rest##*[![:space:]]}"}
    if [[ "$match_keys" == *" $key "* ]]; then
      [[ "$op" == "==" || "$op" == "!=" ]] || { echo "$key is a match key: $op"; return; }
    elif [[ "$assign_keys" == *" $key "* ]]; then
      [[ "$op" != "==" && "$op" != "!=" ]] || { echo "$key is an assignment key: $op"; return; }
    elif [[ "$either_keys" != *" $key "* ]]; then
      echo "unknown key $key"
      return
    fi
    if [[ "$attr_keys" == *" $key "* ]]; then
      [ -n "$attr" ] || { echo "$key needs {attribute}"; return; }
    elif [[ "$optional_attr_keys" != *" $key "* && -n "$attr" ]]; then
      echo "$key takes no {attribute}"
      return
    fi
  done
}
check_rules_file() {  # file; prints one reason for each bad line
  local line n=0 reason
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    [[ "$line" =~ ^[[:space:]]*(#.*)?$ ]] && continue
    reason=$(check_rule_line "$line")
    [ -z "$reason" ] || echo "line $n: $reason"
  done <"$1"
}

# The check must catch the usual mistakes, or passing it would mean nothing.
while IFS= read -r bad; do
  [ -n "$(check_rule_line "$bad")" ] || fail "the rule check accepts: $bad"
done <<'BAD'
SUBSYSTEM=="usb", ATTRS{idVendor}="0403"
SUBSYSTEM=="usb" ATTR{idVendor}=="0403"
SUBSYSTEM=="usb", ATTR{idVendor}==0403
SUBSYSTEM=="usb", ATTR=="0403"
SUBSYSTEMS{usb}=="usb"
SUBSYSTEM=="usb", VENDOR=="0403"
SUBSYSTEM=="usb", MODE=="0666"
SUBSYSTEM=="usb", TAG+="uaccess
BAD
[ -z "$(check_rule_line 'SUBSYSTEM=="usb", ATTRS{product}=="a \"b\", c", TAG+="uaccess"')" ] ||
  fail "the rule check rejects a valid rule"

rules=$src/60-quarntool.rules
problems=$(check_rules_file "$rules")
[ -z "$problems" ] || fail "60-quarntool.rules: $problems"
if udevadm verify --help >/dev/null 2>&1; then
  udevadm verify "$rules" || fail "udevadm verify rejects 60-quarntool.rules"
else
  echo "note: this udev has no \"udevadm verify\"; the rule had the syntax check only"
fi

# What the rule must do: the Quarn bridge only, access for the seat's user, no open mode.
rule=$(grep -v '^[[:space:]]*\(#\|$\)' "$rules")
[ "$(printf '%s\n' "$rule" | wc -l)" -eq 1 ] || fail "expected one rule: $rule"
for term in 'SUBSYSTEM=="usb"' 'ATTR{idVendor}=="0403"' 'ATTR{idProduct}=="6010"' \
  'ATTR{product}=="kaQuarn"' 'TAG+="uaccess"'; do
  [[ "$rule" == *"$term"* ]] || fail "the rule lacks $term"
done
[[ "$rule" != *MODE* && "$rule" != *GROUP* && "$rule" != *OWNER* ]] ||
  fail "the rule must not set a mode, group or owner"
echo "desktop entries and udev rule are valid"
