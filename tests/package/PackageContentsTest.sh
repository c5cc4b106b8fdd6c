#!/usr/bin/env bash
# Builds the Debian package with cpack and checks its control fields, that its file list is
# exactly the installed layout, its maintainer scripts, the hardening of the program, the
# documents and AppStream data it carries, and what lintian says of it. The hardening and lintian
# are checked on the package of a hardened build only, not on that of a sanitizer build.
# Usage: PackageContentsTest.sh <build folder> <project version> <package source folder>
#        <hardened|instrumented>
set -euo pipefail
build=$1
version=$2
src=$3
kind=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=TestLib.sh
source "$(dirname "$0")/TestLib.sh"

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
# libqt6svg6 is Qt's SVG plugin, which draws the window's icon and which shlibdeps cannot see.
for lib in libc6 libqt6widgets6 libftdi1-2 libqt6svg6; do
  [[ "$depends" =~ (^|, )$lib( |,|$) ]] || fail "Depends lacks $lib: $depends"
done
# dpkg shows the description as it stands: every line under 80 columns.
long=$(field Description | awk 'length > 79')
[ -z "$long" ] || fail "description lines of 80 columns or more: $long"
[ "$(field Description | wc -l)" -gt 5 ] || fail "no extended description"

# The maintainer scripts are the project's, executable.
dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
  [ -x "$work/control/$script" ] || fail "the package has no executable $script"
  cmp -s "$work/control/$script" "$src/$script" || fail "the packaged $script is not $src/$script"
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
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/quarntool/
-rw-r--r-- root/root ./usr/share/doc/quarntool/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/quarntool/copyright
drwxr-xr-x root/root ./usr/share/icons/
drwxr-xr-x root/root ./usr/share/icons/hicolor/
drwxr-xr-x root/root ./usr/share/icons/hicolor/scalable/
drwxr-xr-x root/root ./usr/share/icons/hicolor/scalable/apps/
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/quarntool.svg
drwxr-xr-x root/root ./usr/share/lintian/
drwxr-xr-x root/root ./usr/share/lintian/overrides/
-rw-r--r-- root/root ./usr/share/lintian/overrides/quarntool
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/quarntool.1.gz
drwxr-xr-x root/root ./usr/share/metainfo/
-rw-r--r-- root/root ./usr/share/metainfo/invalid.quarntool.quarntool.metainfo.xml
LIST
if ! diff <(sort -k3 "$work/expected") <(sort -k3 "$work/list") >"$work/diff"; then
  cat "$work/diff" >&2
  fail "the package's file list is not the installed layout (< expected, > packaged)"
fi

# Stripping for the package must keep the version note that the window caption shows.
dpkg-deb -x "$deb" "$work/root"
program=$work/root/opt/quarntool/bin/quarntool
readelf -n "$program" | grep -q '^ *Quarn ' || fail "the packaged program lost its version note"

# The changelog and the manual page are compressed as Debian does it (gzip -9n: maximum
# compression, neither name nor time stamp in the header).
doc=$work/root/usr/share/doc/quarntool
manpage=$work/root/usr/share/man/man1/quarntool.1.gz
for gz in "$doc/changelog.gz" "$manpage"; do
  gzip -t "$gz" || fail "$gz is not gzip data"
  [ "$(od -An -tx1 -j3 -N6 "$gz" | tr -d ' ')" = 000000000002 ] ||
    fail "$gz was not compressed with gzip -9n"
done
head=$(gzip -dc "$doc/changelog.gz" | head -n 1)
[[ "$head" == "quarntool ($version) "* ]] || fail "the changelog's last entry is not $version: $head"
head -n 1 "$doc/copyright" |
  grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
grep -q 'All rights reserved' "$doc/copyright" || fail "the copyright file does not say so"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manpage" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page has faults: $warnings"

# AppStream finds the metainfo file by its component's id; it must validate and name this
# release.
metainfo=$(find "$work/root/usr/share/metainfo" -name '*.metainfo.xml')
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "$metainfo is not named by its id $id"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 || {
  cat "$work/appstream.log" >&2
  fail "appstreamcli rejects the metainfo file"
}
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo names no release $version"

if [ "$kind" = hardened ]; then
  # Hardening: a position-independent executable, read-only relocations bound at start, the stack
  # protector and the fortified library functions.
  readelf -h "$program" | grep -q 'Type: *DYN' || fail "the program is not position-independent"
  readelf -l "$program" | grep -q GNU_RELRO || fail "the program has no read-only relocations"
  readelf -d "$program" | grep -q '(FLAGS) *BIND_NOW' || fail "the program is not bound at start"
  readelf -d "$program" | grep -q '(FLAGS_1) *Flags: NOW' || fail "FLAGS_1 lacks NOW"
  symbols=$(readelf --dyn-syms -W "$program")
  grep -q ' __stack_chk_fail@' <<<"$symbols" || fail "the program has no stack protector"
  grep -Eq ' __[a-z]+_chk@' <<<"$symbols" || fail "the program calls no fortified function"

  # lintian finds no error and no warning, but for the program's place in /opt.
  lintian "$deb" >"$work/lintian.log" 2>&1 || true
  if grep -E '^[EW]: ' "$work/lintian.log" | grep -v ' dir-or-file-in-opt ' >"$work/tags"; then
    cat "$work/tags" >&2
    fail "lintian finds fault with the package"
  fi
  grep -q '^E: quarntool: dir-or-file-in-opt' "$work/lintian.log" || {
    cat "$work/lintian.log" >&2
    fail "lintian did not check the package"
  }
else
  echo "note: an instrumented build; its package is not checked for hardening nor by lintian"
fi
echo "package: $(basename "$deb"), $(wc -l <"$work/list") entries, Depends: $depends"
