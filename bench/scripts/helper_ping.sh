#!/usr/bin/env bash
# Requests per second and latency of the helper service's /ping under a fixed wrk load,
# printed beside nginx answering "ok" on loopback under the same load, on an idle machine
# and with every processor kept busy by a CPU burner (the same for both servers).
#   helper_ping.sh [build dir]
set -euo pipefail
build=${1:-build}
service="$build/helper/service/testbin/NovarelHelperService"
duration=3s rounds=6 threads=2 connections=32

if [ ! -x "$service" ]; then echo "helper_ping: $service is not built"; exit 0; fi
for tool in wrk nginx; do
  if ! command -v "$tool" >/dev/null; then echo "helper_ping: $tool is missing"; exit 0; fi
done

work=$(mktemp -d)
service_pid=""
burners=()
cleanup() {
  for pid in "${burners[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -z "$service_pid" ] || kill "$service_pid" 2>/dev/null || true
  [ ! -f "$work/nginx.pid" ] || kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The servers share one half of the processors and wrk takes the other, so that the load
# generator never competes with the server it measures more than with the other one.
# The processors are the ones this script may use (a caller may have narrowed them with
# taskset), not simply the first ones of the machine. The service starts on its processors,
# since it sizes its pool of workers to the processors it may use when it starts; moved there
# afterwards it kept the workers of the whole set, more than could run at once.
allowed=()
for range in $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' ' '); do
  if [[ $range == *-* ]]; then allowed+=($(seq "${range%-*}" "${range#*-}")); else allowed+=("$range"); fi
done
cpus=${#allowed[@]}
server_cpus="" client_cpus=""
if [ "$cpus" -ge 4 ] && command -v taskset >/dev/null; then
  half=$((cpus / 2))
  server_cpus=$(IFS=,; echo "${allowed[*]:0:half}") client_cpus=$(IFS=,; echo "${allowed[*]:half}")
fi
# In a session of its own, as nginx puts itself when it becomes a daemon: with the kernel's
# automatic grouping of sessions, a server left in this script's session shared one group's
# share of the processors with the burners below while nginx had a whole one.
placed=()
[ -z "$server_cpus" ] || placed=(taskset -c "$server_cpus")
setsid "${placed[@]}" "$service" --test-port 0 >"$work/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 1 100); do
  grep -q "listening on" "$work/service.out" 2>/dev/null && break
  sleep 0.05
done
service_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/service.out")
[ -n "$service_port" ] || { echo "helper_ping: the service did not start"; exit 1; }

nginx_port=""
for _ in $(seq 1 50); do
  candidate=$((20000 + RANDOM % 40000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then nginx_port=$candidate; break; fi
done
cat >"$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work; proxy_temp_path $work; fastcgi_temp_path $work;
  uwsgi_temp_path $work; scgi_temp_path $work;
  server {
    listen 127.0.0.1:$nginx_port;
    location / { default_type "text/plain; charset=utf-8"; return 200 "ok"; }
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" -g 'daemon on;' 2>/dev/null
for _ in $(seq 1 100); do
  [ "$(curl -s --max-time 1 "http://127.0.0.1:$nginx_port/" || true)" = ok ] && break
  sleep 0.05
done
# nginx sizes its workers by the machine's processors whatever it may use ("auto"), so it
# is moved to the servers' processors as it is.
if [ -n "$server_cpus" ]; then
  for pid in $(cat "$work/nginx.pid") $(pgrep -P "$(cat "$work/nginx.pid")"); do taskset -p -c "$server_cpus" "$pid" >/dev/null; done
fi

# wrk's latency text (us, ms or s) in microseconds.
micros() { awk -v t="$1" 'BEGIN { v = t + 0; if (t ~ /us$/) m = 1; else if (t ~ /ms$/) m = 1000; else if (t ~ /s$/) m = 1000000; else m = 1; printf "%.0f", v * m }'; }

run_wrk() { if [ -n "$client_cpus" ]; then taskset -c "$client_cpus" wrk "$@"; else wrk "$@"; fi; }

# The processor time (user and system, every thread) that the given processes have used,
# in clock ticks.
cpu_ticks() { local pid total=0; for pid in "$@"; do total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0))); done; echo "$total"; }
service_pids() { echo "$service_pid"; }
nginx_pids() { cat "$work/nginx.pid"; pgrep -P "$(cat "$work/nginx.pid")"; }

# name url pids-function -> sets rps and p99 (microseconds); also prints the server's
# processor time per request, a figure that depends less on the machine's load.
measure() {
  local out before after requests
  before=$(cpu_ticks $($3))
  out=$(run_wrk -t"$threads" -c"$connections" -d"$duration" --latency "$2")
  after=$(cpu_ticks $($3))
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  requests=$(awk '/ requests in / {print $1}' <<<"$out")
  local p99text
  p99text=$(awk '$1 == "99%" {print $2}' <<<"$out")
  p99=$(micros "$p99text")
  printf '  %-22s %12s req/s   latency avg %-9s p50 %-9s p99 %-9s server CPU %s us/request\n' "$1" "$rps" \
    "$(awk '/^ +Latency / {print $2; exit}' <<<"$out")" \
    "$(awk '$1 == "50%" {print $2}' <<<"$out")" "$p99text" \
    "$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v n="$requests" 'BEGIN { printf "%.1f", (n > 0 ? t * 1e6 / hz / n : 0) }')"
}

# Rounds in alternating order, each server right after the other, so that a slow spell of
# the machine (seconds long here) weighs on both servers alike rather than on the one that
# happened to run in it; the ratios are given by the sums over all rounds and by each
# server's median round (a p99 of one round swings between a few hundred microseconds and
# two milliseconds on this kind of machine, for either server).
compare() { # condition
  local round s_rps=() n_rps=() s_p99=() n_p99=()
  helper_round() { measure "NovarelHelperService" "http://127.0.0.1:$service_port/ping" service_pids; s_rps+=("$rps"); s_p99+=("$p99"); }
  nginx_round() { measure "nginx (ok)" "http://127.0.0.1:$nginx_port/" nginx_pids; n_rps+=("$rps"); n_p99+=("$p99"); }
  echo "$1 (the machine's load: $(cut -d' ' -f1-3 /proc/loadavg))"
  for round in $(seq 1 "$rounds"); do
    if [ $((round % 2)) = 1 ]; then helper_round; nginx_round; else nginx_round; helper_round; fi
  done
  awk -v sr="${s_rps[*]}" -v nr="${n_rps[*]}" -v sp="${s_p99[*]}" -v np="${n_p99[*]}" '
    function median(list, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && list[j - 1] > list[j]; j--) { t = list[j]; list[j] = list[j - 1]; list[j - 1] = t }
      return n % 2 ? list[(n + 1) / 2] : (list[n / 2] + list[n / 2 + 1]) / 2
    }
    BEGIN {
      n = split(sr, a); split(nr, b); split(sp, c); split(np, d)
      for (i = 1; i <= n; i++) { tsr += a[i]; tnr += b[i]; tsp += c[i]; tnp += d[i] }
      printf "  helper / nginx, by the sums: throughput %.2fx (target at least 0.9x), p99 %.2fx (target at most 1.5x)\n", tsr / tnr, tsp / (tnp > 0 ? tnp : 1)
      ms = median(a, n); mn = median(b, n); mps = median(c, n); mpn = median(d, n)
      printf "  helper / nginx, by the medians of %d rounds: throughput %.2fx, p99 %.2fx\n", n, ms / mn, mps / (mpn > 0 ? mpn : 1)
    }'
}

echo "wrk -t$threads -c$connections -d$duration, $rounds rounds a server, on 127.0.0.1${server_cpus:+, servers on processors $server_cpus, wrk on $client_cpus}"
compare "idle"
# Every processor busy: one spinning process per processor beside both servers alike.
burners=()
for _ in $(seq 1 "$cpus"); do
  bash -c 'while :; do :; done' &
  burners+=($!)
done
compare "with a CPU burner on every processor"
for pid in "${burners[@]}"; do kill "$pid" 2>/dev/null || true; done
burners=()
