#!/usr/bin/env bash
# Before and after in one run: two builds' lumbrik_bench take turns on the same cores, so both see
# the same machine, and the medians are printed side by side.
#
#   bench/compare.sh BEFORE [AFTER]    # BEFORE, AFTER: lumbrik_bench binaries (AFTER defaults to
#                                      # build/default/bench/lumbrik_bench)
#
# Each of ROUNDS (default 3) rounds runs BEFORE, then AFTER, each with --benchmark_repetitions=REPS
# (default 5; the frame benchmarks keep their own 5), pinned with taskset to CPUS (default 10-11).
# A figure is the median over the rounds of each round's median repetition (a repetition's figure
# is its mean real time per iteration), in microseconds or milliseconds; the prefs figure is in
# saves per second (higher is better there). FILTER (default: the frame, start-up, prefs and reload
# benchmarks) picks the benchmarks.
set -euo pipefail

cd "$(dirname "$0")/.."
BEFORE=${1:?usage: bench/compare.sh BEFORE [AFTER]}
AFTER=${2:-build/default/bench/lumbrik_bench}
ROUNDS=${ROUNDS:-3}
REPS=${REPS:-5}
CPUS=${CPUS:-10-11}
FILTER=${FILTER:-'^BM_Frame500|^BM_StartupToFirstFrame|^BM_PrefsSetAndSave|^BM_SoloQuestionReload'}
for binary in "$BEFORE" "$AFTER"; do
  [[ -x $binary ]] || { echo "compare: $binary is not a built lumbrik_bench" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for round in $(seq "$ROUNDS"); do
  for side in before after; do
    binary=$BEFORE
    [[ $side == after ]] && binary=$AFTER
    echo "round $round: $side" >&2
    taskset -c "$CPUS" "$binary" --benchmark_filter="$FILTER" --benchmark_repetitions="$REPS" \
      --benchmark_report_aggregates_only=true --benchmark_out_format=json \
      --benchmark_out="$work/$side-$round.json" > /dev/null
  done
done

python3 - "$work" "$ROUNDS" << 'PY'
import json, statistics, sys

work, rounds = sys.argv[1], int(sys.argv[2])
scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}  # to microseconds

def medians(side):
    """Per benchmark, the median repetition of each round, in microseconds of real time."""
    values = {}
    for n in range(1, rounds + 1):
        for b in json.load(open(f"{work}/{side}-{n}.json"))["benchmarks"]:
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
                values.setdefault(b["run_name"], []).append(b["real_time"] * scale[b["time_unit"]])
    return values

before, after = medians("before"), medians("after")
print("| Benchmark | before | after | change |")
print("|---|---|---|---|")
for name, old in before.items():
    if name not in after:
        continue
    a, b = statistics.median(old), statistics.median(after[name])
    if "PrefsSetAndSave" in name:  # one save an iteration: shown as saves per second
        a, b = 1e6 / a, 1e6 / b
        print(f"| `{name}` | {a:,.0f} saves/s | {b:,.0f} saves/s | {(b - a) / a * 100:+.1f} % |")
    elif a >= 1000:
        print(f"| `{name}` | {a / 1000:.3f} ms | {b / 1000:.3f} ms | {(b - a) / a * 100:+.1f} % |")
    else:
        print(f"| `{name}` | {a:.1f} µs | {b:.1f} µs | {(b - a) / a * 100:+.1f} % |")
PY
