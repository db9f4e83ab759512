#!/usr/bin/env bash
# The command line of the explorer: bad arguments and a missing display give a short
# message and exit code 2; --help and --version answer on standard output; a key script
# read from a file, laid out on lines, drives a headless run; the exit codes of a headless run;
# outputs that would destroy an input, or cannot be written, stop a command before it writes
# anything; output lost on standard output is an error.
# Usage: cli_test.sh VESPERLYN WORK_DIR
set -u
exe=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
failed=0

# check EXPECTED_CODE STDERR_PATTERN ARGS...: runs the program and compares.
check() {
    local want=$1 pattern=$2; shift 2
    "$exe" "$@" >"$work/out" 2>"$work/err" </dev/null
    local code=$?
    if [ "$code" != "$want" ]; then
        echo "FAIL: vesperlyn $* exited with $code, not $want"; cat "$work/err"; failed=1; return
    fi
    if [ -n "$pattern" ] && ! grep -qE -- "$pattern" "$work/err"; then
        echo "FAIL: vesperlyn $*: stderr does not match '$pattern':"; cat "$work/err"; failed=1
    fi
    if [ "$want" = 2 ] && [ "$(wc -l <"$work/err")" != 1 ]; then
        echo "FAIL: vesperlyn $*: the message is not one line:"; cat "$work/err"; failed=1
    fi
}

check 2 "unknown option '--bogus'" --bogus
check 2 "unexpected argument 'x'" --headless x
check 2 "--adapter must be vga, ega, cga or hercules" --adapter mda
check 2 "--adapter needs a value" --adapter
check 2 "--keys needs --headless" --keys abc
check 2 "--keys and --keys-file cannot both be given" --headless --keys a --keys-file "$work/k"
check 2 "cannot read the key script" --headless --keys-file "$work/missing"
check 2 "--timeout needs whole seconds" --headless --timeout 5x
check 2 "--mouse takes no value" --headless --mouse=yes
check 2 "line 2 column 3: unknown key \{Entr\}" --headless --keys $'ab\n  {Entr}'
: >"$work/file"
check 2 "cannot make the shots folder" --headless --shots "$work/file/sub"

# Without any display the window cannot open: one line that names the other ways to run.
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$exe" >"$work/out" 2>"$work/err" </dev/null
code=$?
if [ $code != 2 ] || [ "$(wc -l <"$work/err")" != 1 ] || ! grep -q -- "--headless" "$work/err" ||
    ! grep -q "render" "$work/err"; then
    echo "FAIL: without a display: exit $code and:"; cat "$work/err"; failed=1
fi

# A display that does not answer: the same, rather than an invisible stand-in display.
LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
    DISPLAY=:9999 timeout 20 "$exe" >"$work/out" 2>"$work/err" </dev/null
code=$?
if [ $code != 2 ] || ! grep -q "cannot open a window (DISPLAY=:9999)" "$work/err" ||
    ! grep -q -- "--headless" "$work/err"; then
    echo "FAIL: with a display that does not answer: exit $code and:"; cat "$work/err"; failed=1
fi

check 0 "" --help
grep -q -- "--keys-file FILE" "$work/out" || { echo "FAIL: --help lacks the options"; failed=1; }
check 0 "" --version
grep -qE "^vesperlyn [0-9]+\.[0-9]+" "$work/out" || { echo "FAIL: --version says: $(cat "$work/out")"; failed=1; }

# A script file with blanks and line ends: Right opens the Numbers box, Escape closes it
# and a second Escape ends the program (exit 0, the farewell in final.txt).
printf '{Right}\n  {shot numbers}\n{Esc} {Esc}\n' >"$work/keys.txt"
check 0 "" --headless --keys-file "$work/keys.txt" --shots "$work/file-run"
grep -q "Param #1:" "$work/file-run/numbers.txt" || { echo "FAIL: the script file did not open the Numbers box"; failed=1; }
grep -q "Thank you for using VESPERLYN" "$work/file-run/final.txt" || { echo "FAIL: final.txt lacks the farewell"; failed=1; }

# The same script on standard input.
"$exe" --headless --keys-file - --shots "$work/stdin-run" <"$work/keys.txt" >/dev/null 2>&1
code=$?
[ $code = 0 ] && cmp -s "$work/file-run/numbers.txt" "$work/stdin-run/numbers.txt" ||
    { echo "FAIL: a script on standard input ran differently (exit $code)"; failed=1; }

# The script runs out while the menus wait: exit 4, the screen of that moment in final.txt.
check 4 "" --headless --keys '{Right}' --shots "$work/out-run"
grep -q "Param #1:" "$work/out-run/final.txt" || { echo "FAIL: final.txt is not the screen the run ended on"; failed=1; }

# A parameter file and a picture of it to be the inputs of the batch commands, made afresh
# in folder $r for each case.
printf '1\r\n80\r\n1\r\n0\r\n0\r\n0\r\n0\r\n-2\r\n2\r\n-2\r\n2\r\n5\r\n0\r\n1\r\n2\r\nNO\r\nNO\r\nYES\r\n' >"$work/J.FRC"
check 0 "" render "$work/J.FRC" --xpt "$work/P.XPT" --quiet

# Every command reads its options alike: --opt=value as --opt value, an adapter's name in
# any case, and the same refusals in the same words.
check 0 "" render "$work/J.FRC" --mode=3 --png="$work/inline.png" --threads=2 --quiet
check 0 "" render "$work/J.FRC" --mode 3 --png "$work/spaced.png" --threads 2 --quiet
check 0 "" render "$work/J.FRC" --png "$work/default.png" --quiet
cmp -s "$work/inline.png" "$work/spaced.png" && ! cmp -s "$work/inline.png" "$work/default.png" ||
    { echo "FAIL: render --mode=3 did not render as --mode 3"; failed=1; }
check 0 "" render "$work/J.FRC" --adapter=EGA --xpt "$work/EGA.XPT" --quiet
check 0 "" render "$work/J.FRC" --adapter ega --xpt "$work/ega.XPT" --quiet
cmp -s "$work/EGA.XPT" "$work/ega.XPT" || { echo "FAIL: render --adapter EGA is not --adapter ega"; failed=1; }
check 0 "" --adapter EGA --headless --threads=2 --keys '{Esc}{Esc}' --shots "$work/EGA-run"
check 0 "" --adapter=ega --headless --threads 2 --keys '{Esc}{Esc}' --shots "$work/ega-run"
cmp -s "$work/EGA-run/final.png" "$work/ega-run/final.png" ||
    { echo "FAIL: --adapter EGA ran differently from --adapter ega"; failed=1; }
check 0 "" eval --window=-2 2 0 1 --size=5 3 --method=g 0 0
[ "$(cat "$work/out")" = "0 0 2 2" ] || { echo "FAIL: eval with --opt=value printed $(cat "$work/out")"; failed=1; }
for command in "" render eval; do
    # shellcheck disable=SC2086 # the program itself has no command word
    check 2 "^vesperlyn${command:+ $command}: unknown option '--bogus' \(see vesperlyn${command:+ $command} --help\)$" \
        $command --bogus
done
for command in "" render; do
    # shellcheck disable=SC2086
    check 2 "--adapter must be vga, ega, cga or hercules, not 'mda'" $command --adapter=mda
    # shellcheck disable=SC2086
    check 2 "--threads needs a whole number from 1 to 4096, not '0'" $command --threads 0
done

# Batch commands and headless runs load no display library: SDL and what it pulls in come
# with a window alone. (The loader's log must name the C library, or it said nothing.)
for args in "--version" "eval 0 0" "render $work/J.FRC --png $work/nolib.png --quiet" \
    "--headless --keys {Esc}{Esc} --shots $work/nolib-run"; do
    # shellcheck disable=SC2086 # the arguments are words
    LD_DEBUG=files "$exe" $args >/dev/null 2>"$work/ld" </dev/null
    if ! grep -q "file=libc\.so" "$work/ld" || grep -qE "file=lib(SDL2|X11|wayland|pulse|asound)" "$work/ld"; then
        echo "FAIL: vesperlyn $args loads a display library (or the loader said nothing):"
        grep -E "file=lib(SDL2|X11|wayland|pulse|asound)" "$work/ld" | head -3; failed=1
    fi
done

# The window module is looked for beside the program, then in ../lib/vesperlyn from its
# folder (an installed copy). Missing or damaged, it is reported in one line, exit code 2;
# found in the installed place, it is SDL that reports the display that does not answer.
module=$(dirname "$exe")/vesperlyn-sdl.so
[ -f "$module" ] || { echo "FAIL: no window module beside the program"; failed=1; }
mkdir -p "$work/alone" "$work/damaged" "$work/prefix/bin" "$work/prefix/lib/vesperlyn"
cp "$exe" "$work/alone/vesperlyn"
cp "$exe" "$work/damaged/vesperlyn" && echo "not a module" >"$work/damaged/vesperlyn-sdl.so"
cp "$exe" "$work/prefix/bin/vesperlyn" && cp "$module" "$work/prefix/lib/vesperlyn/"
while IFS='|' read -r copy pattern; do
    LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
        DISPLAY=:9999 timeout 20 "$work/$copy" >"$work/out" 2>"$work/err" </dev/null
    code=$?
    # One line of the program's (a leak checker may add its summary).
    if [ $code != 2 ] || [ "$(grep -c '^vesperlyn:' "$work/err")" != 1 ] ||
        ! grep -qE -- "$pattern" "$work/err" ||
        ! grep -q -- "--headless" "$work/err"; then
        echo "FAIL: $copy: exit $code and:"; cat "$work/err"; failed=1
    fi
done <<EOF_CASES
alone/vesperlyn|the window module vesperlyn-sdl.so is neither in .*/alone nor in .*/lib/vesperlyn
damaged/vesperlyn|cannot load .*/damaged/vesperlyn-sdl.so: 
prefix/bin/vesperlyn|cannot open a window \(DISPLAY=:9999\)
EOF_CASES

r=$work/r
inputs() {
    rm -rf "$r" && mkdir -p "$r/pictures" && cp "$work/J.FRC" "$work/P.XPT" "$r/" &&
        ln -s J.FRC "$r/link.FRC" && ln "$r/P.XPT" "$r/hard.XPT"
}
listing() { (cd "$r" && ls -AR); }
inputs
before=$(listing)

# Each of these would destroy an input, or fail on one output after writing another: the
# command refuses at once, and every file is as it was.
refuse() {
    local pattern=$1; shift
    inputs
    check 2 "$pattern" "$@"
    cmp -s "$r/J.FRC" "$work/J.FRC" && cmp -s "$r/P.XPT" "$work/P.XPT" ||
        { echo "FAIL: vesperlyn $* changed its input"; failed=1; }
    [ "$(listing)" = "$before" ] || { echo "FAIL: vesperlyn $* left: $(listing | tr '\n' ' ')"; failed=1; }
}
refuse "--png .*J.FRC would overwrite the input" render "$r/J.FRC" --png "$r/J.FRC"
refuse "--png .*J.FRC would overwrite the input" render "$r/J.FRC" --png "$r/pictures/../J.FRC"
refuse "--xpt .*link.FRC would overwrite the input" render "$r/J.FRC" --xpt "$r/link.FRC"
refuse "P.XPT would overwrite the input" convert "$r/P.XPT" "$r/P.XPT"
refuse "hard.XPT would overwrite the input" convert "$r/P.XPT" "$r/hard.XPT"
refuse "--xpt .*new.XPT and --png .*new.XPT name the same file" \
    render "$r/J.FRC" --xpt "$r/new.XPT" --png "$r/pictures/../new.XPT"
refuse "--xpt .*hard.XPT and --png .*P.XPT name the same file" render "$r/J.FRC" --xpt "$r/hard.XPT" --png "$r/P.XPT"
refuse "nodir/x.png: No such file or directory" render "$r/J.FRC" --xpt "$r/k.XPT" --png "$r/nodir/x.png"
refuse "J.FRC/x.png: Not a directory" render "$r/J.FRC" --xpt "$r/k.XPT" --png "$r/J.FRC/x.png"
refuse "pictures: Is a directory" render "$r/J.FRC" --xpt "$r/k.XPT" --png "$r/pictures"
# The shots of a headless run do not replace its key script either.
mkdir "$work/shots-run" && cp "$work/keys.txt" "$work/shots-run/numbers.txt"
check 2 "numbers.txt would overwrite the key script" --headless --keys-file "$work/shots-run/numbers.txt" --shots "$work/shots-run"
cp "$work/keys.txt" "$work/shots-run/final.png"
check 2 "final.png would overwrite the key script" --headless --keys-file "$work/shots-run/final.png" --shots "$work/shots-run/"
cmp -s "$work/shots-run/numbers.txt" "$work/keys.txt" && cmp -s "$work/shots-run/final.png" "$work/keys.txt" &&
    [ "$(ls "$work/shots-run")" = "$(printf 'final.png\nnumbers.txt')" ] ||
    { echo "FAIL: a headless run replaced its key script"; failed=1; }

# Standard output on a full disk: every command that writes there says so and fails.
full() {
    "$exe" "$@" >/dev/full 2>"$work/err" </dev/null
    local code=$?
    if [ $code != 1 ] || [ "$(cat "$work/err")" != "vesperlyn: write error on standard output: No space left on device" ]; then
        echo "FAIL: vesperlyn $* with standard output on /dev/full: exit $code and:"; cat "$work/err"; failed=1
    fi
}
full --help
full --version
full render --help
full convert --help
full eval --help
full eval 0 0
full render "$work/J.FRC" --png "$work/full.png"

[ $failed = 0 ] && echo "command-line checks passed"
exit $failed
