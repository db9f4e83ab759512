#!/usr/bin/env bash
# The mouse in a real window on a virtual X server: after a render, a drag made with
# xdotool over the finished picture must zoom, and the window must then show, pixel for
# pixel, what a headless run of the same keys and {drag} shows; its title must name the new
# window as the headless run records it.
# Usage: run_mouse_test.sh VESPERLYN WINDOW_PROBE ARTIFACT_DIR
set -u
exe=$1 probe=$2 artifacts=$3
reproduce='^window.mouse'
. "$(dirname "$0")/xvfb.sh"
# 1024 x 768: the window opens at 640 x 480, one window pixel for each pixel of 640x480x16.
xvfb_start 1024x768x24

(cd "$artifacts" && exec "$exe" >"$artifacts/stdout" 2>"$artifacts/stderr") &
program=$!

find_window
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"

# same_as NAME KEYS: waits up to 10 s for the window to show, pixel for pixel, the screen
# that a headless run of KEYS (with a two-button mouse, as in a window) shows at its end.
same_as() {
    local name=$1 keys=$2 out=
    "$exe" --headless --mouse --shots "$artifacts/headless" --keys "$keys{shot $name}" \
        >/dev/null 2>&1
    [ -f "$artifacts/headless/$name.png" ] || fail "$name: the headless run wrote no shot"
    for _ in $(seq 100); do
        out=$("$probe" compare "$window" "$artifacts/headless/$name.png" "$artifacts/$name.png") ||
            out=
        grep -q '^mismatches 0 ' <<<"$out" && return 0
        sleep 0.1
    done
    echo "$out"
    fail "$name: the window does not show what the headless display shows"
}

# The bar starts on Fractal: Right opens Mode, row 7 is 640x480x16; Render is three items
# on; single pass. The finished picture shows with its elapsed-time box, closed by Enter.
xdotool key --delay 60 Right Down Down Down Down Down Down Return Right Right Right Return 1
render='{Right}{Down}{Down}{Down}{Down}{Down}{Down}{Enter}{Right}{Right}{Right}{Enter}1'
same_as picture "$render"
xdotool key --delay 60 Return
same_as menu "$render{Enter}"

# A drag from (100,100) to (260,180) over the picture, then the new picture's box closed.
xdotool mousemove --window "$window" 100 100 mousedown 1
xdotool mousemove --window "$window" 180 140
xdotool mousemove --window "$window" 260 180 mouseup 1
dragged="$render{Enter}{drag 100 100 260 180}"
same_as zoomed "$dragged"
xdotool key --delay 60 Return
same_as zoomed_menu "$dragged{Enter}"

title=$(xdotool getwindowname "$window")
want=$(head -n1 "$artifacts/headless/zoomed_menu.title")
[ "$title" = "$want" ] || fail "the title is '$title', the headless run's '$want'"
case $title in *"width 4"*) fail "the title still names the start window: $title" ;; esac

close_and_expect_clean_end
echo "window mouse test passed"
