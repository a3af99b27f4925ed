# Shared by scripts/run and scripts/test: install what is missing, then build.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

BUILD_PACKAGES="g++ make cmake pkg-config qt6-base-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev"
PLAY_PACKAGES="gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav"
# Xvfb, a window manager, xdotool and ImageMagick drive and photograph the real program;
# PulseAudio gives it a sound server with a null sink, sox measures what it recorded;
# gstreamer1.0-tools makes fixtures; gst-play-1.0 (plugins-base-apps) is the benchmark's peer;
# setxkbmap (x11-xkb-utils) gives a keyboard layout, and a private session bus with AT-SPI
# lets a test read a message box's text the way a screen reader does.
TEST_PACKAGES="xvfb xauth xdotool openbox wmctrl imagemagick x11-utils pulseaudio pulseaudio-utils gstreamer1.0-tools gstreamer1.0-plugins-base-apps sox x11-xkb-utils dbus-daemon at-spi2-core python3-pyatspi fuse3 python3-fusepy"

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

# build DIR [cmake options...]
build() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}
