#!/usr/bin/env bash
# The window path under a virtual display, beside the headless figures, in one run:
#
#   bench/window_bench.sh [BEFORE]     # BEFORE: another build's lumbrik binary to compare with
#
# Everything runs under one xvfb-run, pinned with taskset to CPUS (default 2), RUNS times (default
# 3), the two binaries taking turns so both see the same load:
#   1. idle start menu: the game's window on the start menu (5 s after start), nothing touched;
#      utime+stime of the process over 10 s, as a share of one core (in brackets the same from
#      the threads' schedstat, in nanoseconds)                                 target <= 5 %
#   2. frame cost in the window, any build: the driver runs bench500 (spinners and the badge
#      moving) for FRAMES (1200) + 60 frames, and the same scene with nothing moving; per frame,
#      wall and CPU time (user+system, every thread) of that run minus those of a 60-frame run
#   3. this build's lumbrik_bench: BM_Frame500 and BM_Frame500Scrolling headless, and
#      BM_WindowFrame500{,Still,Scrolling} per way of showing frames (0 auto, 1 framebuffer,
#      2 texture, 3 direct)                     targets: BM_WindowFrame500/0 <= 0.5 ms median,
#                                                       Scrolling frame_max_us <= 8000
# Env: GAME (default build/default/lumbrik), BENCH (build/default/bench/lumbrik_bench), CPUS, RUNS,
# IDLE_SECONDS (10), FRAMES (1200).
set -euo pipefail

cd "$(dirname "$0")/.."
if [[ -z ${DISPLAY:-} ]]; then
  command -v xvfb-run > /dev/null || { echo "window_bench: xvfb-run is missing (scripts/setup)" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

GAME=${GAME:-build/default/lumbrik}
BENCH=${BENCH:-build/default/bench/lumbrik_bench}
BEFORE=${1:-}
CPUS=${CPUS:-2}
RUNS=${RUNS:-3}
IDLE_SECONDS=${IDLE_SECONDS:-10}
FRAMES=${FRAMES:-1200}
CONTENT=$PWD/content
[[ -x $GAME ]] || { echo "window_bench: build $GAME first" >&2; exit 1; }

work=$(mktemp -d)
game_pid=""
cleanup() {
  if [[ -n $game_pid ]]; then
    kill "$game_pid" 2> /dev/null || true
    wait "$game_pid" 2> /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Addresses nothing listens on: the game stays off the network.
cat > "$work/lumbrik.toml" << 'TOML'
[hosts]
content = "http://127.0.0.1:9/"
leaderboard = "http://127.0.0.1:9/"
web = "http://127.0.0.1:9/"
rooms = "ws://127.0.0.1:9/"
TOML

# bench500 with nothing moving: no animators, no controllers (the spinners).
mkdir -p "$work/still"
cp -r bench/fixtures/. "$work/still/"
python3 - "$work/still/scenes/bench500.json" << 'PY'
import json, sys
path = sys.argv[1]
doc = json.load(open(path))
def strip(o):
    if isinstance(o, dict):
        o.pop("animator", None)
        o.pop("controllers", None)
        for v in o.values():
            strip(v)
    elif isinstance(o, list):
        for v in o:
            strip(v)
strip(doc)
json.dump(doc, open(path, "w"))
PY

binaries=("$GAME")
names=("this build")
if [[ -n $BEFORE ]]; then
  binaries=("$BEFORE" "$GAME")
  names=("before" "this build")
fi

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Nanoseconds on a CPU, every thread of the process (finer than the 10 ms ticks).
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{s += $1} END {printf "%.0f", s}'; }

idle_share() { # binary -> percent of one core
  local data
  data=$(mktemp -d -p "$work")
  taskset -c "$CPUS" "$1" --content-root "$CONTENT" --data-dir "$data" --config "$work/lumbrik.toml" \
    --offline > "$data/log" 2>&1 &
  game_pid=$!
  sleep 5
  local t0 t1 n0 n1
  t0=$(cpu_ticks "$game_pid")
  n0=$(cpu_ns "$game_pid")
  sleep "$IDLE_SECONDS"
  t1=$(cpu_ticks "$game_pid")
  n1=$(cpu_ns "$game_pid")
  kill "$game_pid"
  wait "$game_pid" 2> /dev/null || true
  game_pid=""
  awk -v d=$((t1 - t0)) -v n=$((n1 - n0)) -v hz="$ticks" -v s="$IDLE_SECONDS" \
    'BEGIN {printf "%.1f(%.2f)", 100 * d / hz / s, 100 * n / 1e9 / s}'
}

run_frames() { # binary overlay frames -> "wall_seconds cpu_seconds"
  local data
  data=$(mktemp -d -p "$work")
  printf 'scene bench500\nframes 120\nframes %s\n' "$3" > "$data/script"
  local TIMEFORMAT='%R %U %S'
  { time taskset -c "$CPUS" "$1" --content-root "$CONTENT" --content "$2" --data-dir "$data" \
      --config "$work/lumbrik.toml" --offline --size 450x800 --script "$data/script" > "$data/log" 2>&1 ||
      { echo "window_bench: $1 failed on bench500" >&2; cat "$data/log" >&2; exit 1; }; } 2> "$data/time"
  awk '{print $1, $2 + $3}' "$data/time"
}

frame_us() { # binary overlay -> "wall/cpu" microseconds per frame
  local long short
  long=$(run_frames "$1" "$2" $((FRAMES + 60)))
  short=$(run_frames "$1" "$2" 60)
  awk -v l="$long" -v s="$short" -v n="$FRAMES" 'BEGIN {split(l, a, " "); split(s, b, " ");
    printf "%.0f/%.0f", (a[1] - b[1]) / n * 1e6, (a[2] - b[2]) / n * 1e6}'
}

echo "cores: $CPUS (taskset), runs: $RUNS, display: $DISPLAY"
for i in "${!binaries[@]}"; do
  echo "${names[$i]}: ${binaries[$i]}"
done
echo
echo "1. idle start menu, % of one core over ${IDLE_SECONDS} s: utime+stime (schedstat) (target <= 5 %)"
declare -A idle moving still
for run in $(seq "$RUNS"); do
  for i in "${!binaries[@]}"; do
    idle[$i]="${idle[$i]:-} $(idle_share "${binaries[$i]}")"
  done
done
for i in "${!binaries[@]}"; do
  printf '  %-11s %s\n' "${names[$i]}" "${idle[$i]}"
done
echo
echo "2. window frame through the driver, µs per frame as wall/cpu (bench500 moving, still)"
for run in $(seq "$RUNS"); do
  for i in "${!binaries[@]}"; do
    moving[$i]="${moving[$i]:-} $(frame_us "${binaries[$i]}" "$PWD/bench/fixtures")"
    still[$i]="${still[$i]:-} $(frame_us "${binaries[$i]}" "$work/still")"
  done
done
for i in "${!binaries[@]}"; do
  printf '  %-11s moving:%s   still:%s\n' "${names[$i]}" "${moving[$i]}" "${still[$i]}"
done
echo
if [[ -x $BENCH ]]; then
  echo "3. $BENCH, headless and window side by side"
  taskset -c "$CPUS" "$BENCH" --benchmark_filter='^BM_(Window)?Frame500(Still|Scrolling)?(/|$)' \
    --benchmark_counters_tabular=true 2>&1 | grep -v '^\*\*\*'
fi
