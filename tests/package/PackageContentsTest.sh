#!/usr/bin/env bash
# Builds the Debian package with cpack and checks its control fields and that its file list is
# exactly the installed layout.
# Usage: PackageContentsTest.sh <build folder> <project version>
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack did not build the package"
fi
debs=("$work"/quarntool_*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "expected one quarntool_*.deb, found: ${debs[*]}"
fi
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quarntool ] || fail "package name: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), not $version"
[ "$(field Section)" = utils ] || fail "section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
# The shared libraries' packages, as dpkg-shlibdeps found them.
depends=$(field Depends)
for lib in libc6 libqt6widgets6 libftdi1-2; do
  [[ "$depends" =~ (^|, )$lib( |,|$) ]] || fail "Depends lacks $lib: $depends"
done

# Mode, owner and name (with the link target) of every entry.
dpkg-deb -c "$deb" | awk '{ $3 = $4 = $5 = ""; print }' | tr -s ' ' >"$work/list"
cat >"$work/expected" <<'LIST'
drwxr-xr-x root/root ./opt/
drwxr-xr-x root/root ./opt/quarntool/
drwxr-xr-x root/root ./opt/quarntool/Data/
-rw-r--r-- root/root ./opt/quarntool/Data/SampleLogo1.bin
-rw-r--r-- root/root ./opt/quarntool/Data/SampleLogo2.bin
drwxr-xr-x root/root ./opt/quarntool/bin/
-rwxr-xr-x root/root ./opt/quarntool/bin/quarntool
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
lrwxrwxrwx root/root ./usr/bin/quarntool -> /opt/quarntool/bin/quarntool
drwxr-xr-x root/root ./usr/lib/
drwxr-xr-x root/root ./usr/lib/udev/
drwxr-xr-x root/root ./usr/lib/udev/rules.d/
-rw-r--r-- root/root ./usr/lib/udev/rules.d/60-quarntool.rules
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/applications/
-rw-r--r-- root/root ./usr/share/applications/quarntool-firmware.desktop
-rw-r--r-- root/root ./usr/share/applications/quarntool-logo.desktop
drwxr-xr-x root/root ./usr/share/icons/
drwxr-xr-x root/root ./usr/share/icons/hicolor/
drwxr-xr-x root/root ./usr/share/icons/hicolor/scalable/
drwxr-xr-x root/root ./usr/share/icons/hicolor/scalable/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/quarntool.svg
LIST
if ! diff <(sort -k3 "$work/expected") <(sort -k3 "$work/list") >"$work/diff"; then
  cat "$work/diff" >&2
  fail "the package's file list is not the installed layout (< expected, > packaged)"
fi

# Stripping for the package must keep the version note that the window caption shows.
dpkg-deb -x "$deb" "$work/root"
readelf -n "$work/root/opt/quarntool/bin/quarntool" | grep -q '^ *Quarn ' ||
  fail "the packaged program lost its version note"
echo "package: $(basename "$deb"), $(wc -l <"$work/list") entries, Depends: $depends"
