#!/usr/bin/env bash
# renderer_kill_trial leaves nothing in $TMPDIR, however it ends: after a whole run of two
# sessions, and when SIGINT or SIGTERM stops it while its program runs. No process of the run
# is left either, from the moment it has ended: one that still ran could write into the folder
# after it went.
set -u
tool="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
fail() { echo "$*"; status=1; }
left() { find "$tmp" -mindepth 1 -maxdepth 1 | sed "s|$tmp/||" | tr '\n' ' '; }
# Processes whose command line or environment names the folder (the run's processes all have
# it in $TMPDIR; read by the shell itself, so that no reader names it on its own command line).
running() {
  local n=0 d line
  for d in /proc/[0-9]*; do
    [[ "${d#/proc/}" == "$BASHPID" ]] && continue
    { line=$(tr '\0' ' ' < "$d/cmdline"; tr '\0' ' ' < "$d/environ"); } 2>/dev/null || continue
    [[ "$line" == *"$tmp/"* ]] && n=$((n + 1))
  done
  echo $n
}
wait_until_gone() {
  for _ in $(seq 1 300); do [[ $(running) -eq 0 ]] && return 0; sleep 0.1; done
  return 1
}

TMPDIR="$tmp" timeout 600 "$tool" 6 100 >"$tmp.out" 2>&1 || fail "the run failed: $(cat "$tmp.out")"
[[ $(running) -eq 0 ]] || fail "after a whole run, processes of it still ran when it had ended"
wait_until_gone || fail "after a whole run, processes of it still run"
[[ -z "$(left)" ]] || fail "after a whole run, left in TMPDIR: $(left)"

for sig in INT TERM; do
  TMPDIR="$tmp" "$tool" 20 400 >"$tmp.out" 2>&1 &
  pid=$!
  # Stopped while its program runs: once the program's data folder exists.
  for _ in $(seq 1 600); do
    compgen -G "$tmp/renderer_kill_trial_*/kill_trial_home_*/cache" >/dev/null && break
    sleep 0.1
  done
  compgen -G "$tmp/renderer_kill_trial_*/kill_trial_home_*" >/dev/null ||
    fail "SIG$sig: the program's folder never appeared: $(cat "$tmp.out")"
  kill -"$sig" "$pid"
  wait "$pid"
  [[ $(running) -eq 0 ]] || fail "SIG$sig: processes of the run still ran when it had ended"
  wait_until_gone || fail "SIG$sig: processes of the run still run"
  [[ -z "$(left)" ]] || fail "SIG$sig: left in TMPDIR: $(left)"
done
rm -f "$tmp.out"
exit $status
