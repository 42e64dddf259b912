#!/usr/bin/env bash
# The content host's memory with slow readers: starts lumbrik-server's content role on 127.0.0.1
# with an ephemeral port and a 30 MiB file, then has 16 curl clients download it at 64 KiB/s each
# and prints the server's resident memory (VmRSS, and VmHWM, its peak) before and during the
# downloads. A streamed answer costs about one 64 KiB piece per reader, so the figure stays near the
# idle one; a server that read files whole would grow by 30 MiB per reader.
#
#   bench/content_slow_readers.sh [SERVER]   (default build/default/server/lumbrik-server)
#
# Measured (2026-12-24, a shared 15-core x86-64 machine), 16 readers of 30 MiB, VmRSS idle → during:
#   streamed in 64 KiB pieces:                           12.2 → 13.6 MiB
#   before, files up to 32 MiB read whole per request:   11.8 → 492.4 MiB
set -euo pipefail
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SERVER=${1:-$repo_root/build/default/server/lumbrik-server}
READERS=${READERS:-16}

work=$(mktemp -d "${TMPDIR:-/tmp}/lumbrik-content-rss.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root"
head -c $((30 * 1024 * 1024)) /dev/urandom > "$work/root/big.bin"
: > "$work/settings.toml"
"$SERVER" --config "$work/settings.toml" --content-listen 127.0.0.1:0 --content-root "$work/root" \
  > "$work/listening" 2> "$work/server.log" &
server=$!
pids+=("$server")
for _ in $(seq 100); do
  grep -q '^listening content' "$work/listening" 2> /dev/null && break
  sleep 0.05
done
address=$(sed -n 's/^listening content //p' "$work/listening")
[[ -n $address ]] || { echo "the server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }

rss() { awk -v key="$1:" '$1 == key { printf "%.1f MiB", $2 / 1024 }' "/proc/$server/status"; }
echo "idle: VmRSS $(rss VmRSS)"
for _ in $(seq "$READERS"); do
  curl -s -o /dev/null --limit-rate 64k "http://$address/big.bin" &
  pids+=("$!")
done
sleep 3
echo "$READERS slow readers: VmRSS $(rss VmRSS), peak VmHWM $(rss VmHWM)"
