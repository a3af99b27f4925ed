# No program or library built here searches the current folder for libraries: an empty entry in
# its search path (RUNPATH or RPATH) would load whatever library lies where the user stands.
#   check_runpath.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
BUILD=$1
checked=0
while IFS= read -r -d '' file; do
  head -c 4 "$file" | grep -q $'^\x7fELF' || continue
  search=$(readelf -d "$file" | sed -n 's/.*(\(RUN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
  checked=$((checked + 1))
  [ -z "$search" ] && continue
  case ":$search:" in
    *::*) fail "$file searches the current folder: [$search]" ;;
  esac
done < <(find "$BUILD" -path "$BUILD/CMakeFiles" -prune -o -type f \( -perm -u+x -o -name '*.so*' \) -print0)
[ "$checked" -gt 0 ] || fail "no program found in $BUILD"
echo "$checked programs and libraries checked"
