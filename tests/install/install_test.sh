#!/usr/bin/env bash
# An install into a temporary prefix works from anywhere: the installed program, run from
# another folder, finds its font and its examples, keeps working when the prefix is moved,
# and its man page, desktop entry and icon are in place and well formed.
# Usage: install_test.sh BUILD_DIR WORK_DIR
set -u
build=$1 work=$2
rm -rf "$work" && mkdir -p "$work/elsewhere"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1
fi
for f in bin/vesperlyn lib/vesperlyn/vesperlyn-movie.so share/vesperlyn/ROMAN.FON share/vesperlyn/examples/mandelbrot.FRC \
    share/man/man1/vesperlyn.1 share/applications/vesperlyn.desktop \
    share/icons/hicolor/256x256/apps/vesperlyn.png; do
    [ -f "$prefix/$f" ] || fail "$f was not installed"
done

# The installed program from a folder that holds no font, in place and moved elsewhere.
runs() {
    local root=$1 name=$2
    (cd "$work/elsewhere" && "$root/bin/vesperlyn" --headless --keys '{Esc}' --shots "$name" \
        >"$name.out" 2>"$name.err")
    local code=$?
    [ $code = 0 ] || { fail "$name: exit $code"; cat "$work/elsewhere/$name.err"; }
    grep -q "Font not found" "$work/elsewhere/$name.out" && fail "$name: the font was not found"
    grep -q "Thank you for using VESPERLYN" "$work/elsewhere/$name/final.txt" ||
        fail "$name: no farewell on the final screen"
    (cd "$work/elsewhere" && "$root/bin/vesperlyn" render "$root/share/vesperlyn/examples/julia.FRC" \
        --png "$name.png" --quiet) || fail "$name: the installed example does not render"
    [ -s "$work/elsewhere/$name.png" ] || fail "$name: no picture"
    # The movie module is found from the installed program, wherever the prefix is.
    (cd "$work/elsewhere" && "$root/bin/vesperlyn" movie "$root/share/vesperlyn/examples/julia.FRC" \
        --to 0 0 1 --seconds 0.1 --size 32x24 --out "$name.mp4" --quiet) ||
        fail "$name: the installed program makes no movie"
    [ -s "$work/elsewhere/$name.mp4" ] || fail "$name: no movie"
}
runs "$prefix" installed
mv "$prefix" "$work/moved"
runs "$work/moved" moved

# A 256x256 PNG for the icon of its folder's size.
icon=$work/moved/share/icons/hicolor/256x256/apps/vesperlyn.png
[ "$(od -An -tx1 -N8 "$icon" | tr -d ' \n')" = "89504e470d0a1a0a" ] &&
    [ "$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')" = "0000010000000100" ] ||
    fail "the icon is not a 256x256 PNG"

# The man page renders without a warning and covers the commands and key scripts.
page=$work/moved/share/man/man1/vesperlyn.1
MANWIDTH=80 man -l "$page" >"$work/man.txt" 2>"$work/man.err" || fail "man -l failed"
[ -s "$work/man.err" ] && { fail "man -l warned:"; cat "$work/man.err"; }
for want in "vesperlyn render FILE.FRC" "convert IN.XPT OUT.png" "eval [options] X Y" \
    "{shot NAME}" "{after N}" "--headless" "F1" "F2"; do
    grep -qF -- "$want" "$work/man.txt" || fail "the man page lacks '$want'"
done

desktop=$work/moved/share/applications/vesperlyn.desktop
head -1 "$desktop" | grep -qx '\[Desktop Entry\]' || fail "the desktop entry has no [Desktop Entry] group"
for want in "Type=Application" "Exec=vesperlyn" "Icon=vesperlyn" "Terminal=false"; do
    grep -qx "$want" "$desktop" || fail "the desktop entry lacks $want"
done

[ $failed = 0 ] && echo "install checks passed"
exit $failed
