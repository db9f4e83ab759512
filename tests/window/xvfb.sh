# Shared by the real-window tests: starts a virtual X server of SCREEN (WxHxDEPTH) for the
# test's run and points DISPLAY at it, with `program` (the test sets it) and the server
# ended when the test exits; finds the program's window and closes it; fail prints why and
# what the program said. Needs probe, artifacts and the test's name in `reproduce` (a
# ctest -R pattern).
# Usage (sourced): xvfb_start SCREEN
unavailable=1  # Xvfb and xdotool come with tools/install-deps: missing, the test fails

xvfb_start() {
    if ! command -v Xvfb >/dev/null; then echo "FAIL: Xvfb is not installed"; exit $unavailable; fi
    rm -rf "$artifacts" && mkdir -p "$artifacts"
    local fdfile="$artifacts/display"
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$fdfile" 2>"$artifacts/xvfb.log" &
    xvfb=$!
    trap cleanup EXIT
    for _ in $(seq 100); do
        [ -s "$fdfile" ] && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.1
    done
    if ! [ -s "$fdfile" ]; then
        echo "FAIL: Xvfb could not start:"; cat "$artifacts/xvfb.log"; exit $unavailable
    fi
    export DISPLAY=":$(head -n1 "$fdfile")"
    unset WAYLAND_DISPLAY
}

program=
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
}

# Waits for the program's window and sets `window` to it.
find_window() {
    window=
    for _ in $(seq 300); do
        window=$(xdotool search --name '^Vesperlyn$' 2>/dev/null | head -n1)
        [ -n "$window" ] && break
        kill -0 "$program" 2>/dev/null || fail "the program ended before its window appeared"
        sleep 0.1
    done
    [ -n "$window" ] || fail "no window appeared"
}

# Asks the window to close; the program must end in order, with exit code 0.
close_and_expect_clean_end() {
    "$probe" close "$window" || fail "cannot send the close request"
    for _ in $(seq 100); do
        kill -0 "$program" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$program" 2>/dev/null && fail "the program did not end when its window was closed"
    wait "$program"
    local code=$?
    program=
    [ "$code" = 0 ] || fail "closing the window ended the program with exit code $code"
}

fail() {
    echo "FAIL: $*"
    echo "--- program stderr:"; cat "$artifacts/stderr" 2>/dev/null
    echo "Screens are in $artifacts . Reproduce: ctest -R '$reproduce' --output-on-failure"
    exit 1
}
