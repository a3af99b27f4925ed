# The Debian package made by CPack from the build folder, checked as scripts/package checks it.
# It is made in a scratch folder, so the build folder is left as it was.
#   test_package.sh BUILD_DIR VERSION
set -euo pipefail
SCRATCH=$(mktemp -d /tmp/zev-package.XXXXXX)
trap 'rm -rf "$SCRATCH"' EXIT
cpack -G DEB --config "$1/CPackConfig.cmake" -B "$SCRATCH" >"$SCRATCH/cpack.log" 2>&1 \
  || { cat "$SCRATCH/cpack.log" >&2; exit 1; }
bash "$(dirname "$0")/check_package.sh" "$SCRATCH"/zevplayer_*.deb "$2"
