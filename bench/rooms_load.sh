#!/usr/bin/env bash
# Load benchmark of lumbrik-server's rooms role over loopback.
#
#   bench/rooms_load.sh          # needs build/default/server/lumbrik-server and build/default/bench/rooms_load
#
# Starts the server pinned to cores 0,1 (taskset) on 127.0.0.1 with an ephemeral port, then runs
# bench/rooms_load.cpp from cores 2,3: 5,000 clients in 2,500 two-player rooms, each room relaying
# 10 RPCs/s to all its players (both players sending), for 10 s:
#   - p99 delivery latency                      target <= 10 ms
#   - the ceiling: the highest rate per room that still meets the target (rates raised step by step)
#   - room-list push to 1,000 lobby members after a change, with the RPC load running
#                                                target <= 50 ms until the last member has it
# The server's per-connection rate limit is raised for the ramp (the default of 40 messages/s would
# drop the senders at the higher rates); every other limit keeps its default. Prints the figures.
# Env: SERVER, LOAD (binaries), ROOMS, RATE, DURATION (seconds of the base run), LOBBY, SERVER_CPUS / LOAD_CPUS (taskset lists),
# NO_CEILING=1 skips the ramp, KEEP=1 keeps the temporary folder (settings and the server's log).
#
# Measured 2026-12-23 on a 15-core 2.6 GHz x86-64 machine (other sessions running beside it), server
# on cores 0,1 and the load on cores 2,3, RelWithDebInfo, two runs:
#
#   | Load                                              | Figure                                      | Target   |
#   |---------------------------------------------------|---------------------------------------------|----------|
#   | 10 RPC/s per room, 50,000 deliveries/s            | p50 0.04 ms, p99 0.17-0.23 ms, max 4-8 ms,  | <= 10 ms |
#   |                                                   | all delivered; server CPU 65-67 % of 200 %  | met      |
#   | ceiling (p99 <= 10 ms, nothing lost)              | 25-30 RPC/s per room, 125,000-150,000       |          |
#   |                                                   | deliveries/s, server CPU 140-174 %; at 35   |          |
#   |                                                   | both cores are full and p99 passes 100 ms   |          |
#   | room-list change to 1,000 lobby members (with the | p50 2.7-4.8 ms, last member 19-31 ms        | <= 50 ms |
#   | 10 RPC/s load running)                            |                                             | met      |
#
# Near the ceiling the load program uses about as much CPU as the server, so part of the latency
# there is its own. Where the time goes: over half of the server's is the kernel's loopback path
# (every sendmsg also runs the receiver's TCP input and wakes it). Earlier designs of the role, same
# load: one io_context run by 4 threads with a strand for the core and a hand-over per message took
# 155-160 % CPU at 10 RPC/s (threads woken for every hand-over: _raw_spin_unlock_irqrestore and
# finish_task_switch on top of the profile); a single thread for everything saturated one core at
# 10 RPC/s (p50 49 ms). Now each worker thread runs its sessions and the core under one lock, with
# hand-overs batched per worker (server/rooms/rooms_hub.h), and the role keeps its own idle watch
# instead of Beast's idle time-out, which re-armed a timer on every read: 105 % -> 65-80 %.
set -euo pipefail

cd "$(dirname "$0")/.."
SERVER=${SERVER:-build/default/server/lumbrik-server}
LOAD=${LOAD:-build/default/bench/rooms_load}
ROOMS=${ROOMS:-2500}
RATE=${RATE:-10}
DURATION=${DURATION:-10}
LOBBY=${LOBBY:-1000}
SERVER_CPUS=${SERVER_CPUS:-0,1}
LOAD_CPUS=${LOAD_CPUS:-2,3}

command -v taskset > /dev/null || { echo "rooms_load: taskset is missing (util-linux)" >&2; exit 1; }
for binary in "$SERVER" "$LOAD"; do
  [[ -x $binary ]] || { echo "rooms_load: build $binary first" >&2; exit 1; }
done

# Each client is a socket on both sides: 2 x ROOMS + LOBBY + a few, plus the server's own files.
needed=$((2 * ROOMS + LOBBY + 200))
if (( $(ulimit -n) < needed )); then
  ulimit -n "$needed" 2> /dev/null || ulimit -n "$(ulimit -Hn)"
fi
(( $(ulimit -n) >= needed )) || { echo "rooms_load: needs $needed open files, the hard limit is $(ulimit -Hn)" >&2; exit 1; }

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2> /dev/null || true
    wait "$server_pid" 2> /dev/null || true
  fi
  if [[ ${KEEP:-0} == 1 ]]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# Every simulated player connects from this one machine: the per-address caps are for the internet.
cat > "$work/settings.toml" << TOML
[server]
per_address_exempt = "loopback"
[rooms]
messages_per_second = 5000
message_burst = 10000
TOML

taskset -c "$SERVER_CPUS" "$SERVER" --config "$work/settings.toml" --rooms-listen 127.0.0.1:0 \
  > "$work/listening" 2> "$work/server.log" &
server_pid=$!
for _ in $(seq 100); do
  grep -q '^listening rooms' "$work/listening" 2> /dev/null && break
  sleep 0.05
done
port=$(sed -n 's/^listening rooms .*:\([0-9]*\)$/\1/p' "$work/listening")
[[ -n $port ]] || { echo "rooms_load: the server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }

echo "server pid $server_pid on cores $SERVER_CPUS, port $port; load on cores $LOAD_CPUS"
args=(--port "$port" --rooms "$ROOMS" --rate "$RATE" --seconds "$DURATION" --lobby "$LOBBY" --threads 2
      --server-pid "$server_pid")
[[ ${NO_CEILING:-0} == 1 ]] && args+=(--no-ceiling)
taskset -c "$LOAD_CPUS" "$LOAD" "${args[@]}"
echo "server dropped $(grep -c 'dropped' "$work/server.log" || true) connection(s)"
