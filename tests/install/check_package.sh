# Checks a Debian package of the player: its name, version, architecture, section and
# dependencies, that it holds exactly the installed files, and that lintian finds no error
# (its warnings and notes are printed).
#   check_package.sh DEB VERSION
source "$(dirname "$0")/lib.sh"
DEB=$1 VERSION=$2

field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = zevplayer ] || fail "the package is named '$(field Package)'"
[ "$(field Version)" = "$VERSION" ] || fail "the version is '$(field Version)', not $VERSION"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] \
  || fail "the architecture is '$(field Architecture)'"
[ "$(field Section)" = sound ] || fail "the section is '$(field Section)'"

# The libraries the program and its engine link, found by dpkg-shlibdeps, and the GStreamer
# plugins the engine loads at run time.
echo "Depends: $(field Depends)"
depends=$(field Depends | tr ',' '\n' | awk '{ print $1 }')
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libglib2.0-0 \
    libgstreamer1.0-0 gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav; do
  grep -Fxq "$package" <<<"$depends" || fail "Depends lacks $package"
done

same_list "the package's files" "$(expected_files)" \
  "$(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort)"
[ -z "$(dpkg-deb --ctrl-tarfile "$DEB" | tar -t | grep -Ev '^\./(control|md5sums)?$')" ] \
  || fail "the package has maintainer scripts: $(dpkg-deb --ctrl-tarfile "$DEB" | tar -t)"

lintian --fail-on error --display-info "$DEB" || fail "lintian finds errors"
