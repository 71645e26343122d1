#!/bin/sh
# Cleanup check of the test suite: no process of the given executables (this build's program
# and companion) may still run once the tests that start them have finished. A process found
# gets a while to end on its own; one still running after that is listed, ended by its id, and
# the check fails.
# Usage: no_process_left.sh <executable>... (paths without blanks)
set -u
limit=${TAV_LEFT_PROCESS_WAIT_S:-30}

# The ids of the running processes whose executable is one of the arguments (also when the
# file has since been replaced by a newer build: "<path> (deleted)"). A process that has ended
# but was not yet reaped (a zombie: a companion that outlived the program is reaped by init,
# which in a container may never do it) does not run any more and is not counted.
left() {
    for pid in $(candidates "$@"); do
        state=$(sed -n 's/^[0-9]* (.*) \([A-Za-z]\) .*/\1/p' "/proc/$pid/stat" 2>/dev/null)
        [ -n "$state" ] && [ "$state" != Z ] && echo "$pid"
    done
}

candidates() {
    ls -l /proc/[0-9]*/exe 2>/dev/null | awk -v wanted="$*" '
        BEGIN { n = split(wanted, paths, " ") }
        {
            at = index($0, " -> ")
            if (at == 0) next
            target = substr($0, at + 4)
            sub(/ \(deleted\)$/, "", target)
            for (i = 1; i <= n; i++)
                if (target == paths[i]) {
                    pid = substr($0, 1, at - 1)
                    sub(/^.*\/proc\//, "", pid)
                    sub(/\/exe.*$/, "", pid)
                    print pid
                }
        }'
}

waited=0
pids=$(left "$@")
while [ -n "$pids" ] && [ "$waited" -lt "$limit" ]; do
    sleep 1
    waited=$((waited + 1))
    pids=$(left "$@")
done
[ -z "$pids" ] && exit 0

echo "processes left behind by the tests:"
for pid in $pids; do
    printf '  %s: %s (folder %s)\n' "$pid" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" \
        "$(readlink "/proc/$pid/cwd" 2>/dev/null)"
done
for pid in $pids; do kill -KILL "$pid" 2>/dev/null; done
exit 1
