#!/usr/bin/env bash
# The cluster path for real: a one-node Slurm of its own (munged with a key and socket in
# a temporary folder, slurmctld and slurmd on free ports, all state there too) runs
# tools/cluster/slurm-poster with 4 tiles and tools/cluster/slurm-movie with 3 frame groups: the
# poster must equal the picture rendered on this machine alone, pixel for pixel, and the
# movie's frames and video those made here. Every daemon started is stopped again, however
# the test ends. A machine where Slurm cannot run fails the test and says why.
#   slurm_test.sh VESPERLYN SOURCE_DIR
set -uo pipefail
vesperlyn="$1"
source_dir="$2"

fail() {
  echo "slurm test: $*" >&2
  for log in munged.log slurmctld.log slurmd.log; do
    [ -f "$work/$log" ] && { echo "--- $log" >&2; tail -n 20 "$work/$log" >&2; }
  done
  exit 1
}

for tool in munged slurmctld slurmd sbatch sinfo; do
  command -v "$tool" >/dev/null || { work=""; fail "$tool not found (tools/install-deps installs Slurm and munge)"; }
done
[ "$(id -u)" -eq 0 ] || { work=""; fail "needs root, as the daemons run as root here"; }

work="$(mktemp -d /tmp/vesperlyn-slurm.XXXXXX)"
chmod 700 "$work"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

# A port nothing listens on, from a range of its own.
free_port() {
  local p
  for _ in $(seq 200); do
    p=$((20000 + RANDOM % 20000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
  fail "no free port found"
}

# munge, with its own key, socket and files.
mkdir -p "$work/munge"
chmod 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
socket="$work/munge/munge.socket"
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munged.log" \
  --seed-file="$work/munge/munged.seed" 2>>"$work/munged.log" &
pids+=($!)
for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || fail "munged did not start"

ctl_port="$(free_port)"
d_port="$(free_port)"
[ "$ctl_port" != "$d_port" ] || d_port=$((ctl_port + 1))
cpus="$(nproc)"
mkdir -p "$work/state" "$work/spool" "$work/jobs"
cat >"$work/slurm.conf" <<CONF
ClusterName=vesperlyntest
SlurmctldHost=localhost
SlurmctldPort=$ctl_port
SlurmdPort=$d_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
JobAcctGatherType=jobacct_gather/none
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=poster Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$work/slurm.conf"

slurmctld -D -i -f "$SLURM_CONF" >>"$work/slurmctld.log" 2>&1 &
pids+=($!)
slurmd -D -N localhost -f "$SLURM_CONF" >>"$work/slurmd.log" 2>&1 &
pids+=($!)
state=""
for _ in $(seq 150); do
  state="$(sinfo -h -N -o '%T' 2>/dev/null | head -n 1)"
  [ "$state" = "idle" ] && break
  sleep 0.2
done
[ "$state" = "idle" ] || fail "the node did not come up (state '${state:-none}')"

# The poster through Slurm, and the same picture here as one tile.
cat >"$work/jobs/M.FRC" <<'FRC'
1
120
T
0
0
-2
1.2
-1.2
1.2
5
0
1
2
NO
NO
YES
FRC
render=("$work/jobs/M.FRC" --mode 7 --size 403x301 --method T)
"$source_dir/tools/cluster/slurm-poster" --vesperlyn "$vesperlyn" --tiles 4 --wait \
  --out "$work/jobs/poster.png" --dir "$work/jobs/tiles" -- "${render[@]}" ||
  fail "the poster jobs failed: $(cat "$work"/jobs/tiles/logs/*.log 2>/dev/null)"
ls "$work"/jobs/tiles/tile-{1,2,3,4}.png >/dev/null || fail "not every tile was written"
"$vesperlyn" render "${render[@]}" --method 1 --tile 1/1 --quiet --png "$work/one.png" ||
  fail "the render here failed"
# Both written by assemble: the same pixels give the same bytes.
"$vesperlyn" assemble --out "$work/here.png" "$work/one.png" || fail "assembling here failed"
cmp -s "$work/here.png" "$work/jobs/poster.png" ||
  fail "the poster from Slurm differs from the picture rendered here"
echo "slurm test: the 4-tile poster from Slurm equals the picture rendered here"

# The movie through Slurm in 3 frame groups, and the same frames and video here.
movie=("$work/jobs/M.FRC" --to -0.743643887 0.131825904 0.5 --seconds 1 --fps 8 --size 160x120
  --mode 7 --quiet)
"$source_dir/tools/cluster/slurm-movie" --vesperlyn "$vesperlyn" --groups 3 --fps 8 --wait \
  --out "$work/jobs/movie.mp4" --dir "$work/jobs/movie" -- "${movie[@]}" ||
  fail "the movie jobs failed: $(cat "$work"/jobs/movie/logs/*.log 2>/dev/null)"
"$vesperlyn" movie "${movie[@]}" --frames "$work/frames" || fail "the movie here failed"
"$vesperlyn" movie --encode "$work/frames" --out "$work/here.mp4" --fps 8 --quiet ||
  fail "encoding here failed"
frames=0
for f in "$work"/frames/frame-*.png; do
  cmp -s "$f" "$work/jobs/movie/frames/$(basename "$f")" || fail "frame $(basename "$f") differs"
  frames=$((frames + 1))
done
[ "$frames" -eq 8 ] || fail "$frames frames here, not 8"
cmp -s "$work/here.mp4" "$work/jobs/movie.mp4" || fail "the movie from Slurm differs from the one made here"
echo "slurm test: the 3-part movie from Slurm equals the movie made here"
