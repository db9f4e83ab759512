# Shared by the real-window tests: starts a virtual X server of SCREEN (WxHxDEPTH) for the
# test's run and points DISPLAY at it, with `program` (the test sets it) and the server
# ended when the test exits; fail prints why and what the program said. Needs exe,
# artifacts and the test's name in `reproduce` (a ctest -R pattern).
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

fail() {
    echo "FAIL: $*"
    echo "--- program stderr:"; cat "$artifacts/stderr" 2>/dev/null
    echo "Screens are in $artifacts . Reproduce: ctest -R '$reproduce' --output-on-failure"
    exit 1
}
