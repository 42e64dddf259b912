#!/usr/bin/env bash
# Load benchmark of lumbrik-server's leaderboard and content host over loopback.
#
#   bench/leaderboard_load.sh            # needs build/default/server/lumbrik-server, wrk, sqlite3, curl
#
# Starts the server pinned to cores 0,1 (taskset) on 127.0.0.1 with ephemeral ports, no rate limit,
# a temporary SQLite file preloaded with 100,000 entries and a temporary content root holding a 5 MB
# file. Then, from cores 2,3, wrk with 2 threads and 64 connections for 10 s each:
#   - GET getscores.php?start=0                target >= 20,000 requests/s, p99 <= 10 ms
#   - POST addscore.php, distinct valid entries target >= 3,000 accepted/s, p99 <= 20 ms
#     (bench/wrk_addscore.lua; the bodies and their MD5 hashes are written here, since wrk's Lua has
#     no MD5: the hash covers name + score + secret only, so a few hundred names times many distinct
#     times give distinct entries)
# and curl downloading the 5 MB file a few times            target >= 500 MB/s.
# Prints the figures and whether each target is met. Env: SERVER (binary), DURATION (wrk seconds),
# SERVER_CPUS / LOAD_CPUS (taskset lists), KEEP=1 keeps the temporary folder.
set -euo pipefail

cd "$(dirname "$0")/.."
SERVER=${SERVER:-build/default/server/lumbrik-server}
DURATION=${DURATION:-10}
SERVER_CPUS=${SERVER_CPUS:-0,1}
LOAD_CPUS=${LOAD_CPUS:-2,3}
THREADS=2
CONNECTIONS=64
SECRET=bench-secret
PREFIX=/fileadmin/Editors_English/18_vedaraviriv

for tool in wrk sqlite3 curl md5sum taskset; do
  command -v "$tool" > /dev/null || { echo "leaderboard_load: $tool is missing (scripts/setup)" >&2; exit 1; }
done
[[ -x $SERVER ]] || { echo "leaderboard_load: build $SERVER first" >&2; exit 1; }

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

# --- storage: 100,000 entries written straight into the file, with the server's schema -------------
db=$work/leaderboard.sqlite
now=$(date +%s)
sqlite3 "$db" > /dev/null << SQL
PRAGMA journal_mode=WAL;
CREATE TABLE entries (id INTEGER PRIMARY KEY, name TEXT NOT NULL, score INTEGER NOT NULL,
                      time TEXT NOT NULL, affiliation TEXT NOT NULL, created_at INTEGER NOT NULL);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)
INSERT INTO entries (name, score, time, affiliation, created_at)
  SELECT 'pre' || i, i % 10,
         printf('%02d:%02d:%02d', (i / 3540) % 60, (i / 59) % 60, i % 59),
         'club ' || (i % 50), $now - 86400 - i FROM n;
CREATE INDEX entries_rank ON entries (score DESC, time ASC);
CREATE INDEX entries_replay ON entries (name, score, time, affiliation, created_at);
SQL
preloaded=$(sqlite3 "$db" 'SELECT COUNT(*) FROM entries')

# --- content root with a 5 MB archive --------------------------------------------------------------
mkdir -p "$work/root"
head -c 5242880 /dev/urandom > "$work/root/fragen.zip"

# All load comes from this one machine: the per-address caps are for the internet.
cat > "$work/settings.toml" << TOML
[secrets]
leaderboard_secret = "$SECRET"
[server]
per_address_exempt = "loopback"
TOML

# --- addscore bodies: 300 names x 1,000 times, each name's hash computed once ----------------------
bodies=$work/bodies.txt
for i in $(seq 0 299); do
  name="load$i"
  score=$((i % 10))
  printf '%s %s %s\n' "$name" "$score" "$(printf '%s%s%s' "$name" "$score" "$SECRET" | md5sum | cut -d' ' -f1)"
done | awk '{ for (t = 0; t < 1000; t++)
              printf "name=%s&score=%s&time=%02d%%3A%02d%%3A%02d&hash=%s&affiliation=load+team\n",
                     $1, $2, int(t / 59) % 60, 10 + int(t / 3540), t % 59, $3 }' > "$bodies"

# --- the server ------------------------------------------------------------------------------------
taskset -c "$SERVER_CPUS" "$SERVER" --config "$work/settings.toml" --no-rate-limit --db "sqlite:$db" \
  --leaderboard-listen 127.0.0.1:0 --content-listen 127.0.0.1:0 --content-root "$work/root" \
  > "$work/server.out" 2> "$work/server.log" &
server_pid=$!
for _ in $(seq 100); do
  if [[ $(grep -c '^listening' "$work/server.out" 2> /dev/null) -ge 2 ]]; then break; fi
  kill -0 "$server_pid" 2> /dev/null || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.1
done
leaderboard=$(awk '$2 == "leaderboard" { print $3 }' "$work/server.out")
content=$(awk '$2 == "content" { print $3 }' "$work/server.out")
[[ -n $leaderboard && -n $content ]] || { echo "leaderboard_load: server did not start" >&2; cat "$work/server.log" >&2; exit 1; }

# Converts wrk's latency text ("850.00us", "1.23ms", "2.00s") to milliseconds.
to_ms() { awk -v t="$1" 'BEGIN { v = t + 0; if (t ~ /us$/) v /= 1000; else if (t ~ /ms$/) v += 0; else if (t ~ /s$/) v *= 1000; printf "%.2f", v }'; }
# Prints "PASS"/"MISS" for value OP target.
verdict() { awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN { ok = (op == ">=") ? v >= t : v <= t; print ok ? "met" : "MISSED" }'; }

run_wrk() { # NAME, then wrk arguments
  local name=$1
  shift
  taskset -c "$LOAD_CPUS" wrk -t$THREADS -c$CONNECTIONS -d"${DURATION}s" --latency "$@" > "$work/$name.wrk"
  cat "$work/$name.wrk"
}

echo "== getscores.php?start=0 (${preloaded} entries)"
run_wrk getscores "http://$leaderboard$PREFIX/getscores.php?start=0"
g_rps=$(awk '/^Requests\/sec/ { print $2 }' "$work/getscores.wrk")
g_p99=$(to_ms "$(awk '$1 == "99%" { print $2 }' "$work/getscores.wrk")")
g_bad=$(awk '/Non-2xx/ { print $NF }' "$work/getscores.wrk")

echo "== addscore.php (distinct valid entries)"
BODIES=$bodies WRK_THREADS=$THREADS run_wrk addscore -s bench/wrk_addscore.lua "http://$leaderboard$PREFIX/addscore.php"
a_rps=$(awk '/^Requests\/sec/ { print $2 }' "$work/addscore.wrk")
a_p99=$(to_ms "$(awk '$1 == "99%" { print $2 }' "$work/addscore.wrk")")
a_total=$(awk '/requests in/ { print $1 }' "$work/addscore.wrk")
a_bad=$(awk '/Non-2xx/ { print $NF }' "$work/addscore.wrk")
a_rows=$(($(sqlite3 "$db" 'SELECT COUNT(*) FROM entries') - preloaded))
a_accepted=$(awk -v r="$a_rps" -v total="$a_total" -v rows="$a_rows" 'BEGIN { printf "%.0f", r * rows / total }')

echo "== content host, 5 MB file"
speeds=()
for _ in 1 2 3 4 5; do
  bps=$(taskset -c "$LOAD_CPUS" curl -s -o /dev/null -w '%{speed_download}' "http://$content/fragen.zip")
  speeds+=("$(awk -v b="$bps" 'BEGIN { printf "%.0f", b / 1e6 }')")
done
echo "MB/s: ${speeds[*]}"
c_median=$(printf '%s\n' "${speeds[@]}" | sort -n | sed -n 3p)

echo
echo "== summary (server on cores $SERVER_CPUS, load on $LOAD_CPUS, -t$THREADS -c$CONNECTIONS -d${DURATION}s)"
printf 'getscores: %s req/s (target >= 20000: %s), p99 %s ms (target <= 10: %s), non-2xx %s\n' \
  "$g_rps" "$(verdict "$g_rps" '>=' 20000)" "$g_p99" "$(verdict "$g_p99" '<=' 10)" "${g_bad:-0}"
printf 'addscore:  %s req/s, %s new rows of %s posts: %s accepted/s (target >= 3000: %s), p99 %s ms (target <= 20: %s), non-2xx %s\n' \
  "$a_rps" "$a_rows" "$a_total" "$a_accepted" "$(verdict "$a_accepted" '>=' 3000)" "$a_p99" \
  "$(verdict "$a_p99" '<=' 20)" "${a_bad:-0}"
printf 'content:   median %s MB/s of 5 runs (target >= 500: %s)\n' "$c_median" "$(verdict "$c_median" '>=' 500)"
