#!/usr/bin/env bash
# The Window mode in a real window on a virtual X server: started with --native, the
# window resized to 800x600 and the Window mode rendered must show, pixel for pixel, what
# a headless run with --native 800x600 shows for the same keys; resized again to a shape
# other than 4:3, the next fresh render (the map/set toggle) must fill the new size and
# show what a headless run of that size shows.
# Usage: run_native_window_test.sh VESPERLYN WINDOW_PROBE ARTIFACT_DIR
set -u
exe=$1 probe=$2 artifacts=$3
reproduce='^window.native'
. "$(dirname "$0")/xvfb.sh"
xvfb_start 1280x1024x24

(cd "$artifacts" && exec "$exe" --native >"$artifacts/stdout" 2>"$artifacts/stderr") &
program=$!

find_window

# resize W H: the window's inside made W x H pixels, in the screen's corner (a window must
# lie wholly on the screen to be grabbed).
resize() {
    xdotool windowmove --sync "$window" 0 0 2>/dev/null || xdotool windowmove "$window" 0 0
    xdotool windowsize --sync "$window" "$1" "$2" 2>/dev/null || xdotool windowsize "$window" "$1" "$2"
}

# same_as NAME SIZE KEYS: the window must show, pixel for pixel and in the picture's own
# shape, the screen that a headless run of KEYS with --native SIZE shows at its end.
# Every key the window gets is in KEYS, so the headless run renders at SIZE from the start.
same_as() {
    local name=$1 size=$2 keys=$3 out=
    "$exe" --headless --mouse --native "$size" --shots "$artifacts/headless" \
        --keys "$keys{shot $name}" >/dev/null 2>&1
    [ -f "$artifacts/headless/$name.png" ] || fail "$name: the headless run wrote no shot"
    for _ in $(seq 100); do
        out=$("$probe" compare-own "$window" "$artifacts/headless/$name.png" "$artifacts/$name.png") || out=
        grep -q '^mismatches 0 ' <<<"$out" && return 0
        sleep 0.1
    done
    echo "$out"
    fail "$name: the window does not show what the headless display shows"
}

xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
resize 800 600
sleep 0.5

# The bar starts on Fractal (a two-button mouse): Right opens Mode, its eighth row is the
# Window mode; then Render with tesseral, and the time box closed (its seconds are the
# real clock's here).
xdotool key --delay 60 Right Down Down Down Down Down Down Down Return Right Right Right Return t space
keys='{Right}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Enter}{Right}{Right}{Right}{Enter}t{Space}'
same_as window800 800x600 "$keys"

# A wider window, and a fresh picture by the map/set toggle: it takes the new size.
resize 1000 500
sleep 0.5
xdotool key --delay 60 6 space
same_as window1000 1000x500 "${keys}6{Space}"

close_and_expect_clean_end
echo "native window test passed"
