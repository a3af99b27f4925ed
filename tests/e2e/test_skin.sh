# "SKIN2" chosen with the mouse from the menu bar ("OPTIONS", "SKIN", "SKIN2"): the screen
# then shows the first frame of the record picture at the top-left of the main window's inside
# area, one pixel to one pixel and still, and white beyond it.
# With ZEV_SCREENSHOT=PATH the main window, frame and all, is also saved there (for docs/).
source "$(dirname "$0")/lib.sh"
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
e2e_start
e2e_launch "$1"
open_main
sleep 0.5

# geometry WINDOW: "X Y WIDTH HEIGHT" of the window on the screen.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
    /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }'
}

# The menu windows now open: the program's visible windows but the main window, tallest last.
menus() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$APP_PID"); do
    [ "$w" = "$MAIN" ] || echo "$(geometry "$w" | awk '{ print $4 }') $w"
  done | sort -n | awk '{ print $2 }'
}

# OPTIONS is the menu bar's only title, at its left end.
click_at "$MAIN" 25 10
wait_for 5 sh -c "[ -n \"\$(xdotool search --onlyvisible --pid $APP_PID | grep -vx $MAIN)\" ]" \
  || fail "OPTIONS did not open"
options=$(menus | tail -n 1)
# Its one item opens the SKIN submenu, whose six items are of equal height.
click_at "$options" 40 11
wait_for 5 sh -c "[ \$(xdotool search --onlyvisible --pid $APP_PID | wc -l) -ge 3 ]" \
  || fail "SKIN did not open"
skin=$(menus | tail -n 1)
read -r _ _ _ skin_height < <(geometry "$skin")
click_at "$skin" 40 $(( skin_height * 5 / 12 ))
wait_for 5 sh -c "[ -z \"\$(xdotool search --onlyvisible --pid $APP_PID | grep -vx $MAIN)\" ]" \
  || fail "the menus did not close"
sleep 0.5

shot="$E2E_DIR/shot.png"
screenshot "$shot"
read -r main_x main_y _ main_height < <(geometry "$MAIN")
# The inside area, 6210 x 3120 twips (414 x 208 pixels), lies below the menu bar.
inside_x=$main_x
inside_y=$(( main_y + main_height - 208 ))

convert "$ROOT/resources/picture3.gif" -coalesce "$E2E_DIR/frame%d.png"

# differing REGION FRAME: how many pixels of the region (WxH+X+Y of the inside area) differ
# between the screen and frame FRAME of the picture.
differing() {
  local w=${1%%x*} rest=${1#*x}
  local h=${rest%%+*} x=${1#*+}; local y=${x#*+}; x=${x%%+*}
  convert "$shot" -crop "${w}x${h}+$((inside_x + x))+$((inside_y + y))" +repage "$E2E_DIR/screen.png"
  convert "$E2E_DIR/frame$2.png" -crop "$1" +repage "$E2E_DIR/picture.png"
  compare -metric AE "$E2E_DIR/screen.png" "$E2E_DIR/picture.png" null: 2>&1 || true
}

# Parts of the 160 x 136 picture that no control covers: the strip left of the level-bar
# frame, the inside of that frame left of the bars and above them, and the band below it.
for region in 8x104+0+0 23x95+9+1 151x14+9+1 160x6+0+97; do
  n=$(differing "$region" 0)
  [ "$n" = 0 ] || fail "$n pixels of $region differ from the picture's first frame"
done
# The first frame, not another: the record's sheen stands elsewhere in each later frame.
for f in 1 2 3; do
  n=$(differing 23x95+9+1 "$f")
  [ "$n" -gt 0 ] || fail "the region shows frame $((f + 1)) as well"
done
# Beyond the picture, where no control stands, the window is white.
colour=$(convert "$shot" -format "%[pixel:p{$((inside_x + 215)),$((inside_y + 100))}]" info:)
case "$colour" in white | "srgb(255,255,255)") ;; *) fail "beyond the picture: $colour" ;; esac

if [ -n "${ZEV_SCREENSHOT:-}" ]; then
  frame=$(xwininfo -children -id "$MAIN" | awk '/Parent window id/ { print $4 }')
  root=$(xwininfo -root | awk '/Window id/ { print $4 }')
  [ "$frame" != "$root" ] || fail "the window manager left the main window without a frame"
  read -r frame_x frame_y frame_width frame_height < <(geometry "$frame")
  convert "$shot" -crop "${frame_width}x${frame_height}+$frame_x+$frame_y" +repage -strip \
    "$ZEV_SCREENSHOT"
  echo "wrote $ZEV_SCREENSHOT"
fi
echo "PASS"
