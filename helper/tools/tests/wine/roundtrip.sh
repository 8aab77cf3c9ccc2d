#!/usr/bin/env bash
# Installs a service program with Anchorset under a private Wine prefix, checks the
# registration (and with --ping that the helper service answers on the loopback), removes
# it with Anchorlift and checks that it is gone; then does the same with the app's own
# NovarelHelperSetup from a folder whose name holds what cmd.exe would act on. Every wait
# is bounded.
#   roundtrip.sh <Anchorset.exe> <Anchorlift.exe> <service program> <work folder> [--ping]
# with NOVAREL_HELPER_SETUP naming NovarelHelperSetup.exe.
set -euo pipefail

anchorset=$1 anchorlift=$2 service=$3 work=$4 ping=${5:-}
wine=/usr/bin/wine
wineserver=/usr/bin/wineserver
port=52369
key='HKLM\System\CurrentControlSet\Services\NovarelHelperService'

fail() { echo "FAIL: $*" >&2; exit 1; }

# The port is fixed, so runs that use it take turns on this machine.
if [ "$ping" = --ping ]; then
  exec 9>"${TMPDIR:-/tmp}/novarel-helper-port-$port.lock"
  flock -w 240 9 || fail "another run keeps port $port"
fi

rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# Every process under the prefix was started here; the prefix's server ends them all.
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
# A new prefix finishes setting itself up after wineboot returns, with the service
# database locked meanwhile; let that session end before the first program runs.
"$wine" wineboot --init >/dev/null 2>&1
timeout 180 "$wineserver" -w || fail "Wine did not finish creating its prefix"
# Between two programs no other Windows program runs, and three seconds on Wine ends its
# session: it stops the service manager and, two seconds later, kills whatever process
# started meanwhile, with exit code 1 and no word. A server that waits longer than any pause
# of this run keeps one session throughout, and still ends by itself if the run is killed.
"$wineserver" -p300 </dev/null >/dev/null 2>&1

# Runs a Windows program from its folder; sets rc and leaves its error output in $work/err.
run() {
  rc=0
  (cd "$(dirname "$1")" && "$wine" "$@") >"$work/out" 2>"$work/err" || rc=$?
  [ ! -s "$work/out" ] || fail "$(basename "$1") wrote to standard output: $(cat "$work/out")"
}

expect_quiet_success() {
  [ "$rc" -eq 0 ] || fail "$1 ended with $rc: $(cat "$work/err")"
  [ ! -s "$work/err" ] || fail "$1 wrote to the error output: $(cat "$work/err")"
}

# Exact bytes, so that a line feed that became CR LF is caught.
expect_error_output() {
  local content
  content=$(cat "$work/err"; echo .)
  content=${content%.}
  [[ $content =~ $1 ]] || fail "unexpected error output: $(od -c "$work/err" | head -20)"
}

wait_until() { # seconds, description, command...
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "$what within $seconds s"
    sleep 0.5
  done
}

pings() { [ "$(curl -s --max-time 2 "http://127.0.0.1:$port/ping" || true)" = ok ]; }
port_closed() { ! curl -s --max-time 2 -o /dev/null "http://127.0.0.1:$port/ping"; }
state_is() { "$wine" sc query NovarelHelperService 2>/dev/null | tr -d '\r' | grep -q "STATE *: *$1 "; }
registered() { "$wine" reg query "$key" >/dev/null 2>&1; }

# Anchorset alone: nothing to register.
mkdir -p "$work/alone"
cp "$anchorset" "$work/alone/Anchorset.exe"
run "$work/alone/Anchorset.exe"
[ "$rc" -eq 2 ] || fail "Anchorset without the service program ended with $rc"
cmp -s "$work/err" <(printf 'NovarelHelperService.exe not found\n') ||
  fail "unexpected error output: $(od -c "$work/err")"
registered && fail "registered although the service program is missing"

# The helper service in a folder every local user may change: it refuses to start, and
# Anchorset reports that instead of a start (the service must not claim to run first).
if [ "$ping" = --ping ]; then
  open_dir="$work/open/Novarel"
  mkdir -p "$open_dir"
  cp "$anchorset" "$open_dir/Anchorset.exe"
  cp "$service" "$open_dir/NovarelHelperService.exe"
  chmod 777 "$open_dir"
  run "$open_dir/Anchorset.exe"
  [ "$rc" -eq 1 ] || fail "Anchorset with a refused start ended with $rc: $(cat "$work/err")"
  grep -q "NovarelHelperService stopped during its start (service exit code 1)" "$work/err" ||
    fail "unexpected error output: $(cat "$work/err")"
  state_is 1 || fail "the refused service is not stopped"
  port_closed || fail "the refused service answers"
  "$wine" sc delete NovarelHelperService >/dev/null 2>&1 || fail "could not remove the refused registration"
  wait_until 10 "refused registration still present" eval '! registered'
fi

# A folder whose path has a space, so the command line must be quoted.
dir="$work/Program Files/Novarel"
mkdir -p "$dir"
cp "$anchorset" "$dir/Anchorset.exe"
cp "$anchorlift" "$dir/Anchorlift.exe"
cp "$service" "$dir/NovarelHelperService.exe"

if [ "$ping" = --ping ]; then
  wait_until 120 "port $port was not released by another program" port_closed
fi

run "$dir/Anchorset.exe"
expect_quiet_success Anchorset
image=$("$wine" reg query "$key" /v ImagePath | tr -d '\r')
expected="\"$("$wine"path -w "$dir/NovarelHelperService.exe" | tr -d '\r')\""
grep -qF -- "$expected" <<<"$image" || fail "registered command line is not $expected: $image"
"$wine" reg query "$key" /v Description | tr -d '\r' | grep -q 'Novarel Helper Service' ||
  fail "no description"
"$wine" reg query "$key\\Parameters" /v RegisteringUser | tr -d '\r' | grep -qE 'S-1-5-21-[0-9-]+$' ||
  fail "Anchorset recorded no registering user"
wait_until 30 "service not running" state_is 4
if [ "$ping" = --ping ]; then
  wait_until 30 "no answer on /ping" pings
fi

# Already running: nothing to do.
run "$dir/Anchorset.exe"
expect_quiet_success "Anchorset on a running service"

run "$dir/Anchorlift.exe"
expect_quiet_success Anchorlift
wait_until 10 "registration still present" eval '! registered'
if [ "$ping" = --ping ]; then
  wait_until 10 "service still answers after removal" port_closed
fi

run "$dir/Anchorlift.exe"
[ "$rc" -eq 1 ] || fail "Anchorlift on a removed service ended with $rc"
expect_error_output $'^Error: IO error in winapi call\n\nCaused by:\n    [^\r\n]+ \\(os error 1060\\)\n$'

# The app's own registration program, from a folder whose name holds every character that
# cmd.exe gives a meaning to and that a Windows path may hold: it registers exactly the
# program beside it and nothing runs besides.
setup_dir="$work/Tom & Jerry (x86)/a^b %NOVAREL_NOT_SET% !x! ;,=@"
mkdir -p "$setup_dir"
cp "$NOVAREL_HELPER_SETUP" "$setup_dir/NovarelHelperSetup.exe"
cp "$service" "$setup_dir/NovarelHelperService.exe"
if [ "$ping" = --ping ]; then
  wait_until 30 "port $port was not released" port_closed
fi
# A folder that the service manager would expand (%SystemRoot% here) is refused.
expanding="$work/%SystemRoot%"
mkdir -p "$expanding"
cp "$NOVAREL_HELPER_SETUP" "$expanding/NovarelHelperSetup.exe"
cp "$service" "$expanding/NovarelHelperService.exe"
run "$expanding/NovarelHelperSetup.exe" install
[ "$rc" -eq 1 ] || fail "NovarelHelperSetup in an expanding folder ended with $rc"
grep -q "environment variable reference" "$work/err" || fail "unexpected error output: $(cat "$work/err")"
registered && fail "registered from an expanding folder"
run "$setup_dir/NovarelHelperSetup.exe" "install & echo pwned"
[ "$rc" -eq 4 ] || fail "NovarelHelperSetup took a word it does not know: $rc"
registered && fail "registered with an unknown word"
run "$setup_dir/NovarelHelperSetup.exe" install S-1-5-21-1-2-3-1001
expect_quiet_success "NovarelHelperSetup install"
"$wine" reg query "$key\\Parameters" /v RegisteringUser | tr -d '\r' | grep -q 'S-1-5-21-1-2-3-1001$' ||
  fail "the app's account was not recorded for the service"
image=$("$wine" reg query "$key" /v ImagePath | tr -d '\r')
expected="\"$("$wine"path -w "$setup_dir/NovarelHelperService.exe" | tr -d '\r')\""
grep -qF -- "$expected" <<<"$image" || fail "registered command line is not $expected: $image"
"$wine" reg query "$key" /v Description >/dev/null 2>&1 && fail "the app's registration sets no description"
wait_until 30 "service not running after install" state_is 4
if [ "$ping" = --ping ]; then
  wait_until 30 "no answer on /ping after install" pings
fi
run "$setup_dir/NovarelHelperSetup.exe" reinstall
expect_quiet_success "NovarelHelperSetup reinstall"
wait_until 30 "service not running after reinstall" state_is 4
if [ "$ping" = --ping ]; then
  wait_until 30 "no answer on /ping after reinstall" pings
fi
run "$setup_dir/NovarelHelperSetup.exe" remove
expect_quiet_success "NovarelHelperSetup remove"
wait_until 10 "registration still present after remove" eval '! registered'
if [ "$ping" = --ping ]; then
  wait_until 10 "service still answers after remove" port_closed
fi
run "$setup_dir/NovarelHelperSetup.exe" remove
expect_quiet_success "NovarelHelperSetup remove with nothing registered"

echo "round trip passed"
