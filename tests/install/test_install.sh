# The player installed into a scratch folder as a package installs it under /usr: exactly the
# expected files, each as the desktop needs it, and the installed program plays a song with the
# engine's programs of that tree.
#   test_install.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
BUILD=$1
DEST=$(mktemp -d /tmp/zev-install.XXXXXX)
trap 'rm -rf "$DEST"' EXIT
DESTDIR="$DEST" cmake --install "$BUILD" >/dev/null

same_list "the installed tree" "$(expected_files)" \
  "$(cd "$DEST" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)"

entry="$DEST/usr/share/applications/$APP_ID.desktop"
out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net "$DEST/usr/share/metainfo/$APP_ID.metainfo.xml" \
  || fail "appstreamcli finds fault with the metadata"
for size in 16 32 48 64 128 256; do
  got=$(identify -format '%wx%h' "$DEST/usr/share/icons/hicolor/${size}x$size/apps/$APP_ID.png")
  [ "$got" = "${size}x$size" ] || fail "the ${size}x$size icon is $got"
done
out=$(zcat "$DEST/usr/share/man/man1/zevplayer.1.gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1) \
  && [ -z "$out" ] || fail "the manual page: $out"

# Nothing of ours is on the library path: the program finds its engine by its own location, and
# the engine its library in its own folder.
engine_dir="$DEST/usr/lib/$MULTIARCH/zevplayer"
! readelf -d "$DEST/usr/bin/zevplayer" "$engine_dir/libzevgst.so" \
  | grep -E 'RPATH|RUNPATH' || fail "a library search path is built in"
for program in zevplayer-decoder zevplayer-output; do
  search=$(readelf -d "$engine_dir/$program" | grep -E 'RPATH|RUNPATH')
  [[ "$search" == *"[\$ORIGIN]" ]] || fail "$program searches its library in: $search"
done

ZEV_ENGINE_DIR="$engine_dir" ZEV_DESKTOP_ENTRY="$entry" \
  bash "$(dirname "$0")/../e2e/test_play.sh" "$DEST/usr/bin/zevplayer"
