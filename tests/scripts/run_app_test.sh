#!/usr/bin/env bash
# scripts/run-app against the real app and stand-ins: a run ends when the app ends and takes
# its stand-ins with it; a --keep run leaves them, and the next run uses the same panel, where a
# session made before still holds; --stop ends them.
#
#   tests/scripts/run_app_test.sh <build dir>
set -uo pipefail
build=$(cd "${1:?build dir}" && pwd)
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
runner=
trap '[ -n "$runner" ] && kill "$runner" 2>/dev/null; NOVAREL_RUN_STATE="$work/state" scripts/run-app --stop "$build" >/dev/null 2>&1; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Starts run-app in the background with the arguments; sets runner and app.
start_run() {
  : >"$work/out"
  env -u DISPLAY -u WAYLAND_DISPLAY NOVAREL_RUN_STATE="$work/state" QT_QPA_PLATFORM=offscreen \
    scripts/run-app "$@" "$build" >"$work/out" 2>&1 &
  runner=$!
  app=
  for _ in $(seq 600); do
    app=$(pgrep -P "$runner" -x novarel || true)
    [ -n "$app" ] && return 0
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/out"
  return 1
}
# Ends the app as a user quitting it would, and answers whether run-app ended after it.
quit_app_and_wait_for_run() {
  kill -TERM "$app"
  for _ in $(seq 600); do
    kill -0 "$runner" 2>/dev/null || { wait "$runner" 2>/dev/null; runner=; return 0; }
    sleep 0.1
  done
  return 1
}
value_of() { sed -n "s/^$1=//p" "$work/state/standins.env"; }

# 1. A plain run: the app ends, so does run-app, and its stand-ins are gone.
if start_run; then
  mirrors=$(pgrep -P "$runner" -x novarel-mirrors || true)
  panel=$(pgrep -P "$runner" -x novarel-panel || true)
  [ -n "$mirrors" ] && [ -n "$panel" ] || fail "the stand-ins run beside the app"
  quit_app_and_wait_for_run || fail "run-app still runs after the app ended"
  for pid in $mirrors $panel; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "stand-in $pid outlived a plain run"
  done
else
  fail "the app did not start"
fi
[ -n "$runner" ] && kill "$runner" 2>/dev/null
runner=

# 2. A kept run: the stand-ins stay, a session made on the panel holds across a restart of the app.
if start_run --keep; then
  url=$(value_of NOVAREL_PANEL_URL)
  [ -n "$url" ] || fail "the kept stand-ins are recorded"
  auth=$(curl -s -H 'Content-Type: application/json' \
    -d '{"email":"demo@novarel.test","password":"demo-password-1"}' "$url/passport/auth/login" |
    sed -n 's/.*"auth_data":"\([^"]*\)".*/\1/p')
  [ -n "$auth" ] || fail "signing in on the panel"
  quit_app_and_wait_for_run || fail "run-app --keep still runs after the app ended"
  info=$(curl -s -H "Authorization: $auth" "$url/user/info")
  case $info in *demo@novarel.test*) ;; *) fail "the panel went away with the app: $info" ;; esac

  if start_run; then
    grep -q "using the stand-ins kept" "$work/out" || fail "the second run starts stand-ins of its own"
    info=$(curl -s -H "Authorization: $auth" "$url/user/info")
    case $info in *demo@novarel.test*) ;; *) fail "the session is lost on the app's restart: $info" ;; esac
    quit_app_and_wait_for_run || fail "the second run still runs after the app ended"
  else
    fail "the app did not start again against the kept stand-ins"
  fi
  pids=$(value_of NOVAREL_KEPT_PIDS)
  NOVAREL_RUN_STATE="$work/state" scripts/run-app --stop "$build" >/dev/null
  for pid in $pids; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "--stop leaves stand-in $pid running"
  done
else
  fail "the app did not start with --keep"
fi

[ "$failures" -eq 0 ] && echo "run-app: all checks passed"
exit $((failures > 0))
