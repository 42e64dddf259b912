#!/usr/bin/env bash
# Deep pages and several nodes: lumbrik-server's leaderboard on SQLite, on PostgreSQL alone, and on
# PostgreSQL + Redis with one and with three nodes, over loopback.
#
#   bench/leaderboard_nodes.sh     # needs build/default/server/lumbrik-server, wrk, sqlite3, psql,
#                                  # PostgreSQL's server binaries and redis-server (scripts/setup)
#
# Starts a throwaway PostgreSQL and Redis (pinned to DB_CPUS), preloads 100,000 entries into SQLite
# and into PostgreSQL, and measures with wrk (-t2 -c64, DURATION s, pinned to LOAD_CPUS):
#   1. one node on NODE_CPUS (2 cores): getscores.php at start 0, 50,000 and 99,900 on SQLite, on
#      PostgreSQL alone and on PostgreSQL + Redis; target >= 20,000 req/s and p99 <= 10 ms each;
#   2. accepted posts (distinct valid entries) on PostgreSQL + Redis: one node on NODE_CPUS, then
#      three nodes on the same cores, then three nodes on THREE_CPUS (2 cores each); target: three
#      nodes >= 2.5x one node.
# Env: SERVER, DURATION (10), NODE_CPUS (0,1), THREE_CPUS ("0,1 2,3 4,5"), DB_CPUS (6-9),
# LOAD_CPUS (10-13), ONLY=pages|posts for one half, KEEP=1 keeps the temporary folder.
set -euo pipefail

cd "$(dirname "$0")/.."
SERVER=${SERVER:-$PWD/build/default/server/lumbrik-server}
DURATION=${DURATION:-10}
NODE_CPUS=${NODE_CPUS:-0,1}
read -r -a THREE_CPUS <<< "${THREE_CPUS:-0,1 2,3 4,5}"
DB_CPUS=${DB_CPUS:-6-9}
LOAD_CPUS=${LOAD_CPUS:-10-13}
SECRET=bench-secret
PREFIX=/fileadmin/Editors_English/18_vedaraviriv
ROWS=100000

for tool in wrk sqlite3 psql md5sum taskset redis-server redis-cli; do
  command -v "$tool" > /dev/null || { echo "leaderboard_nodes: $tool is missing (scripts/setup)" >&2; exit 1; }
done
[[ -x $SERVER ]] || { echo "leaderboard_nodes: build $SERVER first" >&2; exit 1; }
pg_bin="$(find /usr/lib/postgresql -mindepth 2 -maxdepth 2 -name bin -type d | sort -V | tail -n 1)"

work=$(mktemp -d)
chmod 755 "$work"
pids=()
pg_as=()
if ((EUID == 0)); then pg_as=(runuser -u postgres --); fi
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  [[ -f $work/pg/data/postmaster.pid ]] && (cd "$work" && "${pg_as[@]}" "$pg_bin/pg_ctl" -D "$work/pg/data" -m immediate -w stop > /dev/null 2>&1) || true
  [[ -f $work/redis.pid ]] && kill "$(cat "$work/redis.pid")" 2> /dev/null || true
  if [[ ${KEEP:-0} == 1 ]]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# --- PostgreSQL and Redis --------------------------------------------------------------------------
mkdir -p "$work/pg"
((EUID == 0)) && chown postgres: "$work/pg"
pg_port=$((20000 + RANDOM % 40000))
(cd "$work/pg" && "${pg_as[@]}" "$pg_bin/initdb" -D "$work/pg/data" -U bench --auth=trust -E UTF8 --locale=C \
  --no-sync > "$work/initdb.log" 2>&1)
(cd "$work/pg" && taskset -c "$DB_CPUS" "${pg_as[@]}" "$pg_bin/pg_ctl" -D "$work/pg/data" -l "$work/pg/server.log" -w \
  -o "-c listen_addresses=127.0.0.1 -p $pg_port -k $work/pg -c fsync=off -c synchronous_commit=off -c max_connections=200" \
  start > /dev/null)
"${pg_as[@]}" "$pg_bin/createdb" -h 127.0.0.1 -p "$pg_port" -U bench lb
PG="postgresql://bench@127.0.0.1:$pg_port/lb"
redis_port=$((20000 + RANDOM % 40000))
taskset -c "$DB_CPUS" redis-server --bind 127.0.0.1 --port "$redis_port" --save '' --appendonly no --dir "$work" \
  --daemonize yes --pidfile "$work/redis.pid" --logfile "$work/redis.log" > /dev/null
REDIS="redis://127.0.0.1:$redis_port"
for _ in $(seq 50); do redis-cli -p "$redis_port" ping 2> /dev/null | grep -q PONG && break; sleep 0.1; done

# --- 100,000 entries, in SQLite and in PostgreSQL, with the server's schema -------------------------
now=$(date +%s)
sqlite3 "$work/lb.sqlite" > /dev/null << SQL
PRAGMA journal_mode=WAL;
CREATE TABLE entries (id INTEGER PRIMARY KEY, name TEXT NOT NULL, score INTEGER NOT NULL,
                      time TEXT NOT NULL, affiliation TEXT NOT NULL, created_at INTEGER NOT NULL);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $ROWS - 1)
INSERT INTO entries (name, score, time, affiliation, created_at)
  SELECT 'pre' || i, i % 10, printf('%02d:%02d:%02d', (i / 3540) % 60, (i / 59) % 60, i % 59),
         'club ' || (i % 50), $now - 86400 - i FROM n;
SQL
psql -q "$PG" > /dev/null << SQL
CREATE TABLE entries (id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, name TEXT NOT NULL,
  score INTEGER NOT NULL, time TEXT COLLATE "C" NOT NULL, affiliation TEXT NOT NULL, created_at BIGINT NOT NULL,
  entry_id TEXT);
INSERT INTO entries (name, score, time, affiliation, created_at)
  SELECT 'pre' || i, i % 10, to_char((i / 3540) % 60, 'FM00') || ':' || to_char((i / 59) % 60, 'FM00') || ':' ||
         to_char(i % 59, 'FM00'), 'club ' || (i % 50), $now - 86400 - i FROM generate_series(0, $ROWS - 1) AS i;
CREATE INDEX entries_rank ON entries (score DESC, time ASC, id ASC);
CREATE INDEX entries_replay ON entries (name, score, time, affiliation, created_at);
CREATE UNIQUE INDEX entries_entry ON entries (entry_id);
CREATE TABLE reports (id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, question TEXT NOT NULL,
  reason TEXT NOT NULL, created_at BIGINT NOT NULL, resolved_at BIGINT);
SQL

cat > "$work/alone.toml" << TOML
[secrets]
leaderboard_secret = "$SECRET"
[server]
per_address_exempt = "loopback"
TOML
cp "$work/alone.toml" "$work/shared.toml"
printf '[cluster]\nredis = "%s"\nredis_prefix = "bench:"\n' "$REDIS" >> "$work/shared.toml"

# Starts a leaderboard node: CPUS SETTINGS DB; prints its HOST:PORT.
start_node() {
  local out=$work/node$RANDOM
  taskset -c "$1" "$SERVER" --config "$2" --no-rate-limit --db "$3" --leaderboard-listen 127.0.0.1:0 \
    > "$out.out" 2> "$out.log" &
  pids+=($!)
  for _ in $(seq 200); do
    if grep -q '^listening leaderboard' "$out.out" 2> /dev/null; then
      awk '$2 == "leaderboard" { print $3 }' "$out.out"
      return
    fi
    sleep 0.1
  done
  echo "leaderboard_nodes: a node did not start" >&2
  cat "$out.log" >&2
  exit 1
}
stop_nodes() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  pids=()
}

to_ms() { awk -v t="$1" 'BEGIN { v = t + 0; if (t ~ /us$/) v /= 1000; else if (t ~ /ms$/) v += 0; else if (t ~ /s$/) v *= 1000; printf "%.2f", v }'; }
verdict() { awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN { ok = (op == ">=") ? v >= t : v <= t; print ok ? "met" : "MISSED" }'; }

summary=()
pages() { # NAME HOST:PORT
  for start in 0 50000 99900; do
    taskset -c "$LOAD_CPUS" wrk -t2 -c64 -d"${DURATION}s" --latency "http://$2$PREFIX/getscores.php?start=$start" \
      > "$work/page.wrk"
    local rps p99 bad
    rps=$(awk '/^Requests\/sec/ { print $2 }' "$work/page.wrk")
    p99=$(to_ms "$(awk '$1 == "99%" { print $2 }' "$work/page.wrk")")
    bad=$(awk '/Non-2xx|Socket errors/ { print }' "$work/page.wrk" | tr '\n' ' ')
    summary+=("$(printf '%-22s start=%-6s %9s req/s (%s)  p99 %6s ms (%s) %s' "$1" "$start" "$rps" \
      "$(verdict "$rps" '>=' 20000)" "$p99" "$(verdict "$p99" '<=' 10)" "$bad")")
    echo "${summary[-1]}"
  done
}

if [[ ${ONLY:-} != posts ]]; then
echo "== getscores, one node on cores $NODE_CPUS"
pages sqlite "$(start_node "$NODE_CPUS" "$work/alone.toml" "sqlite:$work/lb.sqlite")"
stop_nodes
pages postgresql "$(start_node "$NODE_CPUS" "$work/alone.toml" "$PG")"
stop_nodes
pages postgresql+redis "$(start_node "$NODE_CPUS" "$work/shared.toml" "$PG")"
stop_nodes
fi

# --- posts: distinct valid entries, a separate set of names per node ------------------------------
make_bodies() { # TAG FILE
  for i in $(seq 0 299); do
    local name="$1$i" score=$((i % 10))
    printf '%s %s %s\n' "$name" "$score" "$(printf '%s%s%s' "$name" "$score" "$SECRET" | md5sum | cut -d' ' -f1)"
  done | awk '{ for (t = 0; t < 2000; t++)
                printf "name=%s&score=%s&time=%02d%%3A%02d%%3A%02d&hash=%s&affiliation=load+team\n",
                       $1, $2, int(t / 59) % 60, 10 + int(t / 3540), t % 59, $3 }' > "$2"
}
rows() { psql -tA "$PG" -c 'SELECT COUNT(*) FROM entries'; }
posts() { # NAME HOST:PORT...
  local name=$1
  shift
  local before after n=0 wrks=()
  before=$(rows)
  for host in "$@"; do
    make_bodies "r$RANDOM$n" "$work/bodies$n.txt"
    BODIES=$work/bodies$n.txt WRK_THREADS=2 taskset -c "$LOAD_CPUS" wrk -t2 -c64 -d"${DURATION}s" --latency \
      -s bench/wrk_addscore.lua "http://$host$PREFIX/addscore.php" > "$work/post$n.wrk" &
    wrks+=($!)
    n=$((n + 1))
  done
  for pid in "${wrks[@]}"; do wait "$pid"; done
  after=$(rows)
  local accepted p99s
  accepted=$(awk -v d="$DURATION" -v a="$((after - before))" 'BEGIN { printf "%.0f", a / d }')
  p99s=$(for f in "$work"/post*.wrk; do to_ms "$(awk '$1 == "99%" { print $2 }' "$f")"; printf ' '; done)
  rm -f "$work"/post*.wrk
  summary+=("$(printf '%-40s %7s accepted/s  p99 ms per node: %s' "$name" "$accepted" "$p99s")")
  echo "${summary[-1]}"
  last_accepted=$accepted
}

one=1 same=0 three=0
if [[ ${ONLY:-} != pages ]]; then
echo "== posts on PostgreSQL + Redis"
posts "one node, cores $NODE_CPUS" "$(start_node "$NODE_CPUS" "$work/shared.toml" "$PG")"
one=$last_accepted
stop_nodes
posts "three nodes, all on cores $NODE_CPUS" "$(start_node "$NODE_CPUS" "$work/shared.toml" "$PG")" \
  "$(start_node "$NODE_CPUS" "$work/shared.toml" "$PG")" "$(start_node "$NODE_CPUS" "$work/shared.toml" "$PG")"
same=$last_accepted
stop_nodes
posts "three nodes, cores ${THREE_CPUS[*]}" "$(start_node "${THREE_CPUS[0]}" "$work/shared.toml" "$PG")" \
  "$(start_node "${THREE_CPUS[1]}" "$work/shared.toml" "$PG")" "$(start_node "${THREE_CPUS[2]}" "$work/shared.toml" "$PG")"
three=$last_accepted
stop_nodes
fi

echo
echo "== summary (wrk -t2 -c64 -d${DURATION}s per target on cores $LOAD_CPUS; PostgreSQL and Redis on $DB_CPUS)"
printf '%s\n' "${summary[@]}"
printf 'three nodes / one node: %s on the same cores, %s on three times the cores (target >= 2.5: %s)\n' \
  "$(awk -v a="$same" -v b="$one" 'BEGIN { printf "%.2f", a / b }')" \
  "$(awk -v a="$three" -v b="$one" 'BEGIN { printf "%.2f", a / b }')" \
  "$(verdict "$(awk -v a="$three" -v b="$one" 'BEGIN { print a / b }')" '>=' 2.5)"
