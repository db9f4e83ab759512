#!/usr/bin/env bash
# tools/cluster/parallel-poster and parallel-movie through GNU parallel with this machine
# as its one host (":"): 5 tiles of a point-mirrored Julia set must equal the picture
# rendered here alone, pixel for pixel, and a movie in 3 frame groups the movie made here.
#   parallel_test.sh VESPERLYN SOURCE_DIR
set -uo pipefail
vesperlyn="$1"
source_dir="$2"
fail() { echo "parallel test: $*" >&2; exit 1; }
command -v parallel >/dev/null || fail "GNU parallel not found (tools/install-deps installs it)"

work="$(mktemp -d /tmp/vesperlyn-parallel.XXXXXX)"
trap 'rm -rf "$work"' EXIT
printf '2\r\n90\r\nT\r\n0\r\n1\r\n-0.3\r\n1.5\r\n0.2\r\n-1.1\r\n5\r\n0\r\n1\r\n2\r\nNO\r\nNO\r\nYES\r\n' \
  >"$work/J.FRC"
echo ":" >"$work/hosts"
render=("$work/J.FRC" --mode 7 --size 357x263)
"$source_dir/tools/cluster/parallel-poster" --vesperlyn "$vesperlyn" --hosts "$work/hosts" \
  --tiles 5 --out "$work/poster.png" --dir "$work/tiles" -- "${render[@]}" >/dev/null ||
  fail "parallel-poster failed"
ls "$work"/tiles/tile-{1,2,3,4,5}.png >/dev/null || fail "not every tile was written"
"$vesperlyn" render "${render[@]}" --tile 1/1 --quiet --png "$work/one.png" || fail "the render here failed"
# Both written by assemble: the same pixels give the same bytes.
"$vesperlyn" assemble --out "$work/here.png" "$work/one.png" || fail "assembling here failed"
cmp -s "$work/here.png" "$work/poster.png" || fail "the poster from parallel differs from the picture rendered here"
echo "parallel test: the 5-tile poster from GNU parallel equals the picture rendered here"

movie=("$work/J.FRC" --to 0.3 0.1 0.8 --seconds 1 --fps 6 --size 120x90 --mode 7 --quiet)
"$source_dir/tools/cluster/parallel-movie" --vesperlyn "$vesperlyn" --hosts "$work/hosts" \
  --groups 3 --fps 6 --out "$work/movie.mp4" --dir "$work/movie" -- "${movie[@]}" >/dev/null ||
  fail "parallel-movie failed"
"$vesperlyn" movie "${movie[@]}" --out "$work/here.mp4" || fail "the movie here failed"
cmp -s "$work/here.mp4" "$work/movie.mp4" || fail "the movie from parallel differs from the one made here"
echo "parallel test: the 3-part movie from GNU parallel equals the movie made here"
