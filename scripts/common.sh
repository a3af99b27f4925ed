# Shared by scripts/run, scripts/test and scripts/package: install what is missing, then build.
# Each keeps a build folder of its own (build-run/, build/ and build-sanitize/, build-package/),
# so running one never rebuilds what another has built with other options.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# libseccomp-dev: the filter an engine process puts on its own system calls before it reads a file.
BUILD_PACKAGES="g++ make cmake pkg-config qt6-base-dev libxcb1-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libseccomp-dev"
PLAY_PACKAGES="gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav"
# CPack's Debian packages need dpkg-shlibdeps (dpkg-dev) and file to find their dependencies.
PACKAGE_PACKAGES="dpkg-dev file"
# Xvfb, a window manager, xdotool and ImageMagick drive and photograph the real program;
# PulseAudio gives it a sound server with a null sink, sox measures what it recorded;
# gstreamer1.0-tools makes fixtures; gst-play-1.0 (plugins-base-apps) is the benchmark's peer;
# setxkbmap (x11-xkb-utils) gives a keyboard layout, and a private session bus with AT-SPI
# lets a test read a message box's text the way a screen reader does; desktop-file-utils,
# appstream, groff and lintian check the installed files and the Debian package; playerctl and
# dbus-monitor (dbus-bin) drive and watch the player on the bus as the desktop's media keys do; fuse3 and
# python3-fusepy make storage that answers as slowly as a test asks; python3-xlib lets the
# benchmark click at a moment it marks. Qt's Wayland plugin (qt6-wayland) and weston's headless
# compositor show which display the program picks on a Wayland desktop; Qt's portal theme
# (qt6-xdgdesktopportal-platformtheme) and python3-dbus-next for a stand-in desktop portal show
# that "Open" uses the desktop's own file dialog where there is one.
TEST_PACKAGES="qt6-wayland weston qt6-xdgdesktopportal-platformtheme python3-dbus-next xvfb xauth xdotool openbox wmctrl imagemagick x11-utils pulseaudio pulseaudio-utils gstreamer1.0-tools gstreamer1.0-plugins-base-apps sox x11-xkb-utils dbus-daemon dbus-bin at-spi2-core python3-pyatspi playerctl desktop-file-utils appstream groff-base lintian fuse3 python3-fusepy python3-xlib $PACKAGE_PACKAGES"

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build DIR TARGET [cmake options...]: TARGET is all, or the program with only what it needs.
build() {
  local dir=$1 target=$2; shift 2
  # Installed as a Debian package installs it, whatever an older build folder cached.
  cmake -S "$ROOT" -B "$dir" -DCMAKE_INSTALL_PREFIX=/usr "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)" --target "$target"
}
