# What an installed player consists of, shared by the check of the installed tree and of the
# Debian package. Source it.
set -euo pipefail

APP_ID=io.github.zevplayer.ZevPlayer
MULTIARCH=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

fail() { echo "FAIL: $*" >&2; exit 1; }

# expected_files: every file installed under /usr, relative to /, sorted.
expected_files() {
  local size
  {
    echo usr/bin/zevplayer
    echo "usr/lib/$MULTIARCH/zevplayer/libzevgst.so"
    echo "usr/lib/$MULTIARCH/zevplayer/zevplayer-decoder"
    echo "usr/lib/$MULTIARCH/zevplayer/zevplayer-output"
    echo "usr/share/applications/$APP_ID.desktop"
    echo usr/share/doc/zevplayer/changelog.gz
    echo usr/share/doc/zevplayer/copyright
    for size in 16 32 48 64 128 256; do
      echo "usr/share/icons/hicolor/${size}x$size/apps/$APP_ID.png"
    done
    echo usr/share/man/man1/zevplayer.1.gz
    echo "usr/share/metainfo/$APP_ID.metainfo.xml"
  } | LC_ALL=C sort
}

# same_list WHAT EXPECTED ACTUAL: fails with the difference unless the two lists are equal.
same_list() {
  diff -u <(echo "$2") <(echo "$3") >&2 || fail "$1 differs from what is expected (- expected, + found)"
}
