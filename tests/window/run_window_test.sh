#!/usr/bin/env bash
# The program in a real window on a virtual X server: the menu screen must show (the light
# grey bar and the open box of a two-button-mouse start), a key must move the box's
# highlight; after typing into an entry box, after a resize (the 4:3 picture between black
# margins) and after a render the window must show exactly what the headless display shows
# for the same keys; closing the window must end the program in order with exit code 0.
# Usage: run_window_test.sh VESPERLYN WINDOW_PROBE ARTIFACT_DIR
set -u
exe=$1 probe=$2 artifacts=$3
reproduce='^window'
. "$(dirname "$0")/xvfb.sh"
xvfb_start 1024x768x24

(cd "$artifacts" && exec "$exe" >"$artifacts/stdout" 2>"$artifacts/stderr") &
program=$!

find_window

# expect NAME ROWS "CELL COLOUR KIND" ...: waits up to 10 s for every cell to look as
# given (or the margin, as "margin COLOUR"), keeping the last screen as NAME.png.
expect() {
    local name=$1 rows=$2; shift 2
    local cells=() c
    for c in "$@"; do [ "${c%% *}" != margin ] && cells+=("${c%% *}"); done
    local out
    for _ in $(seq 100); do
        # The probe fails while the window is not mapped yet: try again.
        out=$("$probe" cells "$window" "$rows" "$artifacts/$name.png" "${cells[@]}") || out=
        local ok=1
        for c in "$@"; do grep -qxF "$c" <<<"$out" || ok=0; done
        [ $ok = 1 ] && return 0
        sleep 0.1
    done
    echo "$out"
    fail "$name: the window does not show ${*}"
}

grey=AAAAAA black=000000
# The menu screen has 50 rows on a VGA. The bar starts on "Fractal" and its box is open:
# the highlighted first row is light grey on black, the others black on light grey.
expect menu 50 "9,1 $grey uniform" "75,1 $grey uniform" "31,3 $black uniform" \
    "31,4 $grey uniform" "50,20 $black uniform"
"$probe" cells "$window" 50 "$artifacts/frame.png" 11,2 20,2 32,12 | grep -q '20,2 .* mixed' ||
    fail "the box has no frame"

# same_as NAME KEYS: the window must show, pixel for pixel, the screen that a headless run
# of KEYS (a two-button mouse, as in a window) shows when it takes shot NAME at the end.
same_as() {
    local name=$1 keys=$2 out=
    "$exe" --headless --mouse --shots "$artifacts/headless" --keys "$keys{shot $name}" >/dev/null 2>&1
    [ -f "$artifacts/headless/$name.png" ] || fail "$name: the headless run wrote no shot"
    for _ in $(seq 100); do
        out=$("$probe" compare "$window" "$artifacts/headless/$name.png" "$artifacts/$name.png") || out=
        grep -q '^mismatches 0 ' <<<"$out" && return 0
        sleep 0.1
    done
    echo "$out"
    fail "$name: the window does not show what the headless display shows"
}

xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
xdotool mousemove --window "$window" 5 5
xdotool key --delay 60 Down
expect down 50 "31,3 $grey uniform" "31,4 $black uniform"

# Typing into an entry box: Left opens Numbers, Enter asks for the first parameter; the
# characters, Backspace and Enter arrive as the PC's codes.
xdotool key --delay 60 Left Return
xdotool type --delay 60 -- '-1.27'
xdotool key --delay 60 BackSpace 5 Return
typed='{Down}{Left}{Enter}-1.27{Bksp}5{Enter}'
same_as typed "$typed"

# A wide window: the same screen, keeping its 4:3 shape between black margins. (A window
# must lie wholly on the screen to be grabbed, so it goes to the corner first.)
xdotool windowmove --sync "$window" 0 0 2>/dev/null || xdotool windowmove "$window" 0 0
xdotool windowsize --sync "$window" 1000 500 2>/dev/null || xdotool windowsize "$window" 1000 500
expect wide 50 "margin $black"
same_as typed "$typed"

# Render (Right to the Render item, Enter, single pass): the graphics screen, scaled, in
# its palette's colours, with the elapsed-time box.
xdotool key --delay 60 Right Right Right Right Right Return 1
same_as picture "$typed{Right}{Right}{Right}{Right}{Right}{Enter}1"

# Closing the window in graphics mode, while the program waits for a key.
close_and_expect_clean_end
echo "window test passed"
