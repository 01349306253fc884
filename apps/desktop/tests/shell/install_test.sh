#!/usr/bin/env bash
# Installs the built program as a package build would (`make install` with
# DESTDIR and PREFIX=/usr) and checks the tree: exactly the program, the
# desktop entry, the metainfo and the icons, each PNG of its own size, an
# installed program that runs, an entry that names what was installed. Then
# `make uninstall` takes exactly those files away and leaves a neighbour's.
#
#   install_test.sh SOURCE_DIR BUILD_DIR
set -u

src=$1
build=$2
id=com.tavrins.matterdesk
sizes="16 32 48 64 128 256"

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrins-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root

fail() {
  echo "FAIL: $*"
  exit 1
}

# Run as a fresh make would be, whatever make runs these tests.
run_make() {
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C "$src" "$@" BUILD="$build" DESTDIR="$root" PREFIX=/usr \
    >"$work/make.log" 2>&1 || fail "make $*: $(cat "$work/make.log")"
}

files_in_tree() { (cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort); }

# Width and height from the PNG header (IHDR, big-endian, bytes 16 to 23).
png_size() {
  local b
  read -r -a b < <(od -An -tu1 -j16 -N8 "$1")
  echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))x$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}

run_make install

expected="usr/bin/tavrins
usr/share/applications/$id.desktop
usr/share/metainfo/$id.metainfo.xml
usr/share/icons/hicolor/scalable/apps/$id.svg"
for n in $sizes; do expected+=$'\n'"usr/share/icons/hicolor/${n}x${n}/apps/$id.png"; done
expected=$(LC_ALL=C sort <<<"$expected")
actual=$(files_in_tree)
[ "$actual" = "$expected" ] || fail "installed tree differs:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"

for n in $sizes; do
  png=$root/usr/share/icons/hicolor/${n}x${n}/apps/$id.png
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
  [ "$(png_size "$png")" = "${n}x${n}" ] || fail "$png is $(png_size "$png"), expected ${n}x${n}"
done

version=$("$root/usr/bin/tavrins" --version) || fail "the installed program did not answer --version"
[ "$version" = "tavrins 0.2.1" ] || fail "the installed program says $version"

entry=$root/usr/share/applications/$id.desktop
grep -qx "Exec=tavrins" "$entry" || fail "the entry does not start the installed program: $(grep ^Exec= "$entry")"
grep -qx "Icon=$id" "$entry" || fail "the entry does not name the installed icon: $(grep ^Icon= "$entry")"
grep -q "<release version=\"0.2.1\"" "$root/usr/share/metainfo/$id.metainfo.xml" || fail "the metainfo lacks release 0.2.1"

neighbour=$root/usr/share/icons/hicolor/16x16/apps/org.example.neighbour.png
cp "$root/usr/share/icons/hicolor/16x16/apps/$id.png" "$neighbour"
run_make uninstall
left=$(files_in_tree)
[ "$left" = "usr/share/icons/hicolor/16x16/apps/org.example.neighbour.png" ] ||
  fail "after uninstall the tree holds:"$'\n'"$left"

echo "install tree checked"
