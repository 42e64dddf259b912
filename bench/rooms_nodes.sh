#!/usr/bin/env bash
# The rooms relay on one node and on three nodes of one game (sharing a throwaway Redis through
# rooms.redis), side by side in one run, each node pinned to two cores of its own.
#
#   bench/rooms_nodes.sh         # needs build/default/server/lumbrik-server and build/default/bench/rooms_load
#
# Each run is bench/rooms_load.cpp without its lobby phase: ROOMS_PER_NODE two-player rooms per
# node (both players of a room on the room's node, as after a redirect), every player sending RPCs
# to "all" of its room; the rate per room is raised by half the base rate at a time until p99
# delivery passes 10 ms or deliveries fall short. The ceiling is the last rate that met the target.
# Rates are per room (both players together): 20 per room is 10 RPCs/s per client. Rooms at 10 RPCs
# per client = ceiling deliveries/s / 40 (two senders x 10 RPC/s x two receivers each).
# Targets: one node >= 3,500 rooms at 10 RPCs/s per client on 2 cores; three nodes >= 2.7 x one node.
# Env: SERVER, LOAD, REDIS_SERVER (binaries), ROOMS_PER_NODE (2000), RATE (10), DURATION (10),
# NODE_CPUS ("0,1 2,3 4,5"), REDIS_CPUS (6), LOAD_CPUS (7-14), LOAD_THREADS (8), KEEP=1.
#
# Figures: see the rooms entry of bench/README.md.
set -euo pipefail

cd "$(dirname "$0")/.."
SERVER=${SERVER:-build/default/server/lumbrik-server}
LOAD=${LOAD:-build/default/bench/rooms_load}
REDIS_SERVER=${REDIS_SERVER:-redis-server}
ROOMS_PER_NODE=${ROOMS_PER_NODE:-2000}
RATE=${RATE:-10}
DURATION=${DURATION:-10}
read -r -a NODE_CPUS <<< "${NODE_CPUS:-0,1 2,3 4,5}"
REDIS_CPUS=${REDIS_CPUS:-6}
LOAD_CPUS=${LOAD_CPUS:-7-14}
LOAD_THREADS=${LOAD_THREADS:-8}

for tool in taskset "$REDIS_SERVER" redis-cli; do
  command -v "$tool" > /dev/null || { echo "rooms_nodes: $tool is missing" >&2; exit 1; }
done
for binary in "$SERVER" "$LOAD"; do
  [[ -x $binary ]] || { echo "rooms_nodes: build $binary first" >&2; exit 1; }
done
needed=$((2 * ROOMS_PER_NODE * 3 + 200))
if (( $(ulimit -n) < needed )); then
  ulimit -n "$needed" 2> /dev/null || ulimit -n "$(ulimit -Hn)"
fi
(( $(ulimit -n) >= needed )) || { echo "rooms_nodes: needs $needed open files, the hard limit is $(ulimit -Hn)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  [[ -f $work/redis.pid ]] && kill "$(cat "$work/redis.pid")" 2> /dev/null || true
  if [[ ${KEEP:-0} == 1 ]]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

redis_port=$((20000 + RANDOM % 40000))
taskset -c "$REDIS_CPUS" "$REDIS_SERVER" --bind 127.0.0.1 --port "$redis_port" --save '' --appendonly no \
  --dir "$work" --daemonize yes --pidfile "$work/redis.pid" --logfile "$work/redis.log" > /dev/null
for _ in $(seq 50); do
  redis-cli -p "$redis_port" ping 2> /dev/null | grep -q PONG && break
  sleep 0.1
done

# Every simulated player connects from this machine: the per-address caps are for the internet.
cat > "$work/settings.toml" << TOML
[server]
per_address_exempt = "loopback"
[rooms]
messages_per_second = 5000
message_burst = 10000
redis = "redis://127.0.0.1:$redis_port"
TOML

# Starts node $1 on cores $2; its port in node_port.
start_node() {
  taskset -c "$2" "$SERVER" --config "$work/settings.toml" --rooms-listen 127.0.0.1:0 \
    > "$work/listening-$1" 2> "$work/node-$1.log" &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q '^listening rooms' "$work/listening-$1" 2> /dev/null && break
    sleep 0.05
  done
  node_port=$(sed -n 's/^listening rooms .*:\([0-9]*\)$/\1/p' "$work/listening-$1")
  [[ -n $node_port ]] || { echo "rooms_nodes: node $1 did not start:" >&2; cat "$work/node-$1.log" >&2; exit 1; }
}

run() { # $1: how many nodes
  local ports=() i
  for ((i = 0; i < $1; i++)); do
    start_node "$1-$i" "${NODE_CPUS[$i]}"
    ports+=("$node_port")
  done
  local list
  list=$(IFS=,; echo "${ports[*]}")
  echo "== $1 node(s) on cores ${NODE_CPUS[*]:0:$1}, ports $list; $((ROOMS_PER_NODE * $1)) rooms; load on cores $LOAD_CPUS"
  taskset -c "$LOAD_CPUS" "$LOAD" --port "$list" --rooms $((ROOMS_PER_NODE * $1)) --rate "$RATE" \
    --seconds "$DURATION" --lobby 0 --threads "$LOAD_THREADS" --server-pid "${pids[0]}" | tee "$work/run-$1"
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  pids=()
}

run 1
run 3
echo
for n in 1 3; do
  ceiling=$(sed -n 's/.*ceiling \([0-9]*\) RPC\/s per room (\([0-9]*\) deliveries\/s).*/\1 \2/p' "$work/run-$n")
  read -r rate deliveries <<< "${ceiling:-0 0}"
  echo "$n node(s): ceiling $rate RPC/s per room ($((rate / 2)) per client), $deliveries deliveries/s = $((deliveries / 40)) rooms at 10 RPCs/s per client"
done
