#!/usr/bin/env bash
# Registers the Windows build of the helper service with Wine's own service manager, drives
# it over loopback from Linux with the Windows build of the test engine beside it, then stops
# and deletes it. Usage: wine_service_test.sh <service.exe> <NovarelCore.exe> <wine prefix>
set -euo pipefail
trap 'echo "FAIL: command failed at line $LINENO: $BASH_COMMAND" >&2' ERR

service_exe=$1
engine_exe=$2
export WINEPREFIX=$3
probe_exe=${4:-}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
name=NovarelHelperService

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cleanup() {
  wine sc stop "$name" >/dev/null 2>&1 || true
  wine sc delete "$name" >/dev/null 2>&1 || true
  wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
}

mkdir -p "$WINEPREFIX"
# A prefix of our own; the first run creates it, which takes a while.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 240 wineboot -i >/dev/null 2>&1 || fail "wineboot could not create the prefix"
fi
# A server left by an earlier run ends first.
wineserver -k >/dev/null 2>&1 || true
timeout 60 wineserver -w || fail "the previous Wine server did not end"
# Wine counts service processes as system processes: once no other Windows program runs,
# it ends the session and refuses new processes ("Shutdown in progress"). A persistent
# server keeps the session for the length of the test.
wineserver -p
trap cleanup EXIT
# A registration left behind by an interrupted run is removed first.
wine sc delete "$name" >/dev/null 2>&1 || true

# A free loopback port, so that concurrent runs never meet on the shipped one.
port=""
for _ in $(seq 1 50); do
  candidate=$((20000 + RANDOM % 40000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
    port=$candidate
    break
  fi
done
[ -n "$port" ] || fail "no free port"
base="http://127.0.0.1:$port"

service_win=$(wine winepath -w "$service_exe" 2>/dev/null | tr -d '\r')
engine_win=$(wine winepath -w "$engine_exe" 2>/dev/null | tr -d '\r')
token_file="$(dirname "$service_exe")/NovarelHelperService.token"

# The start's access checks, as far as Wine keeps access lists: Wine derives them from the
# Unix permission bits and stores none of its own.
if [ -n "$probe_exe" ]; then
  acl="$WINEPREFIX/acl-check"
  rm -rf "$acl"
  mkdir -p "$acl/closed" "$acl/open"
  chmod 755 "$acl/closed"
  chmod 777 "$acl/open"
  probe() { wine "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
  closed_win=$(wine winepath -w "$acl/closed" 2>/dev/null | tr -d '\r')
  open_win=$(wine winepath -w "$acl/open" 2>/dev/null | tr -d '\r')
  [ "$(probe writer "$closed_win")" = none ] || fail "a folder only its owner writes counts as open"
  [ "$(probe writer "$open_win")" = S-1-1-0 ] || fail "a world-writable folder is not seen: $(probe writer "$open_win")"
  reply=$(probe token "$open_win\\NovarelHelperService.token" || true)
  case "$reply" in "Error: the service folder "*" can be changed by S-1-1-0") ;; *) fail "open folder: $reply" ;; esac
  [ ! -e "$acl/open/NovarelHelperService.token" ] || fail "a token file was written into an open folder"
  [ "$(probe token "$closed_win\\NovarelHelperService.token")" = 88 ] || fail "no token in a closed folder"
  chmod o+w "$acl/closed/NovarelHelperService.token"
  reply=$(probe token "$closed_win\\NovarelHelperService.token" || true)
  case "$reply" in "Error: the token file "*" can be changed by S-1-1-0") ;; *) fail "open token file: $reply" ;; esac
  # The registering user, as the registration records it for the service.
  params='HKLM\System\CurrentControlSet\Services\NovarelHelperService\Parameters'
  reply=$(probe user -)
  [ "$reply" = none ] || fail "a registering user without a registration: $reply"
  # What reg stored is read back first, so that a failed check is the service's reading.
  stored() { wine reg query "$params" /v RegisteringUser 2>/dev/null | tr -d '\r' | grep -F -q -- "$1"; }
  wine reg add "$params" /v RegisteringUser /t REG_SZ /d 'S-1-5-21-1-2-3-1001' /f >/dev/null 2>&1 ||
    fail "reg add of a registering user failed"
  stored 'S-1-5-21-1-2-3-1001' || fail "the registering user was not stored"
  reply=$(probe user -)
  [ "$reply" = S-1-5-21-1-2-3-1001 ] || fail "the recorded registering user is not read: $reply"
  wine reg add "$params" /v RegisteringUser /t REG_SZ /d 'BU)(A;;FA;;;WD' /f >/dev/null 2>&1 ||
    fail "reg add of a value that is not a SID failed"
  stored 'BU)(A;;FA;;;WD' || fail "the value that is not a SID was not stored"
  reply=$(probe user -)
  [ "$reply" = none ] || fail "a value that is not a SID was taken as the registering user: $reply"
  # Stored without its terminating NUL: read by the size the registry reports, exactly.
  wine "$probe_exe" store 'S-1-5-21-4-5-6-1002' >/dev/null 2>&1 || fail "could not store an unterminated value"
  reply=$(probe user -)
  [ "$reply" = S-1-5-21-4-5-6-1002 ] || fail "an unterminated registering user is not read exactly: $reply"
  # A NUL inside the stored text: not one plain text, so no registering user.
  wine "$probe_exe" store 'S-1-5-21-4-5-6-1002' 'BU' >/dev/null 2>&1 || fail "could not store a value with a NUL"
  reply=$(probe user -)
  [ "$reply" = none ] || fail "a value holding a NUL was taken as the registering user: $reply"
  wine reg delete "$params" /f >/dev/null 2>&1 || true
fi

# Started from a console instead of by the service manager: one "Error:" line naming system
# error 1063, ending in a line feed alone, and exit code 1.
rc=0
wine "$service_exe" >/dev/null 2>"$WINEPREFIX/console-err" || rc=$?
[ "$rc" -eq 1 ] || fail "started from a console, the service ended with $rc"
err=$(cat "$WINEPREFIX/console-err"; echo .)
err=${err%.}
[[ $err =~ ^Error:\ [^$'\r\n']*\(os\ error\ 1063\)$'\n'$ ]] ||
  fail "unexpected console failure output: $(od -c "$WINEPREFIX/console-err" | head -5)"

wine sc create "$name" binPath= "\"$service_win\" --test-port $port" start= demand >/dev/null \
  || fail "sc create"
wine sc start "$name" >/dev/null || fail "sc start"

auth=""
get() { curl -s --max-time 5 -H "Authorization: $auth" "$base$1"; }
post() { curl -s --max-time 15 -H 'Content-Type: application/json' --data-binary "$2" "$base$1"; }
json_text() { printf '%s' "$1" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g' | sed -e ':a' -e 'N' -e '$!ba' -e 's/\n/\\n/g'; }

answered=""
for _ in $(seq 1 150); do
  if [ "$(get /ping || true)" = ok ]; then answered=yes; break; fi
  sleep 0.2
done
[ -n "$answered" ] || fail "/ping never answered"
[ -f "$token_file" ] || fail "the service created no token file"

# Cleartext HTTP/2 by prior knowledge, as on Linux.
h2=$(curl -s --max-time 5 --http2-prior-knowledge -w ' %{http_version}' "$base/ping/h2" || true)
[ "$h2" = "ok 2" ] || fail "HTTP/2 /ping answered: $h2"
h2=$(curl -s --max-time 5 --http2-prior-knowledge -o /dev/null -w '%{http_code} %{http_version}' -X POST "$base/ping" || true)
[ "$h2" = "405 2" ] || fail "HTTP/2 POST /ping answered: $h2"
token=$(json_text "$(cat "$token_file")")
# /stop and /logs take the token as "Bearer " and its Base64, as the app sends it.
auth="Bearer $(base64 -w0 < "$token_file")"
status=$(curl -s -o /dev/null -w '%{http_code}' "$base/logs")
[ "$status" = 401 ] || fail "/logs without the token gave $status"
status=$(curl -s -o /dev/null -w '%{http_code}' -X POST "$base/stop")
[ "$status" = 401 ] || fail "/stop without the token gave $status"
engine_json=$(json_text "$engine_win")

reply=$(post /start "{\"path\":\"$engine_json\",\"arg\":\"1000\",\"token\":\"$token\"}")
[ -z "$reply" ] || fail "/start answered: $reply"

logged=""
for _ in $(seq 1 100); do
  logs=$(get /logs || true)
  if printf '%s' "$logs" | grep -q "^pid [0-9]* port 1000$"; then logged=yes; break; fi
  sleep 0.1
done
[ -n "$logged" ] || fail "the engine's line never reached /logs: $logs"
content_type=$(curl -s -o /dev/null -w '%{content_type}' -H "Authorization: $auth" "$base/logs")
[ "$content_type" = "text/plain" ] || fail "/logs content type: $content_type"

reply=$(post /start "{\"path\":\"$engine_json\",\"arg\":\"1000\",\"token\":\"wrong\"}")
[ "$reply" = "Invalid helper authentication token." ] || fail "wrong token answered: $reply"
reply=$(post /start "{\"path\":\"C:\\\\windows\\\\system32\\\\cmd.exe\",\"arg\":\"1\",\"token\":\"$token\"}")
case "$reply" in Refused:*) ;; *) fail "a foreign program answered: $reply" ;; esac

reply=$(post /start "{\"path\":\"$engine_json\",\"arg\":\"1200\",\"token\":\"$token\"}")
[ -z "$reply" ] || fail "second /start answered: $reply"
for _ in $(seq 1 100); do
  logs=$(get /logs || true)
  case "$logs" in *no-newline-tail*) break ;; esac
  sleep 0.1
done
case "$logs" in
  # (command substitution drops the last line feed)
  *$'first\n\nsecond\n\nthird\r\n\nno-newline-tail') ;;
  *) fail "unexpected log text: $(printf '%q' "$logs")" ;;
esac

reply=$(curl -s --max-time 15 -H "Authorization: $auth" -X POST "$base/stop")
[ -z "$reply" ] || fail "/stop answered: $reply"
status=$(curl -s -o /dev/null -w '%{http_code}' -X DELETE "$base/ping")
[ "$status" = 405 ] || fail "DELETE /ping gave $status"

wine sc stop "$name" >/dev/null 2>&1 || true
# Wine's service manager can take many seconds to end a service on a busy machine.
gone=""
for _ in $(seq 1 600); do
  if ! get /ping >/dev/null 2>&1; then gone=yes; break; fi
  sleep 0.1
done
[ -n "$gone" ] || fail "the service still answers after the stop control"
state=$(wine sc query "$name" 2>/dev/null | tr -d '\r' | grep STATE || true)
case "$state" in *STOPPED*) ;; *) fail "the service manager does not see the stop: $state" ;; esac
wine sc delete "$name" >/dev/null || fail "sc delete"
if wine sc query "$name" >/dev/null 2>&1; then fail "the service is still registered"; fi
echo "wine service test passed on port $port"
