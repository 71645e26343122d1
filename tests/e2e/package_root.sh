#!/bin/sh
# A throwaway root in which a test installs the Debian package with apt, as root: this
# machine's /usr, /etc and /var, each under an overlay whose upper layer lies in a tmpfs, in a
# mount namespace of its own. What apt, dpkg and the installed programs write there goes to the
# tmpfs and is gone when the namespace ends; the machine and the tests running beside it see
# none of it.
#   unshare --mount --propagation private package_root.sh hold <folder> <seconds>
#       mounts the layers on <folder> and the overlays, then holds the namespace until its
#       parent (the test) ends or <seconds> pass, and then ends every process left in it
#   nsenter --mount=/proc/<holder>/ns/mnt package_root.sh run <folder> <program> [arguments]
#       runs the program in that root, and refuses (exit 97) where /usr, /etc or /var is not
#       that root's overlay: nothing is ever installed into the machine itself
set -eu
mode=$1
layers=$2
shift 2

in_root() {
  for d in usr etc var; do
    found=
    while read -r _ _ _ _ point rest; do
      case "$point $rest" in
        "/$d "*"upperdir=$layers/$d/up,"*) found=1 ;;
      esac
    done </proc/self/mountinfo
    [ -n "$found" ] || return 1
  done
}

case "$mode" in
  hold)
    seconds=$1
    parent=$(cut -d' ' -f4 /proc/$$/stat)
    mount -t tmpfs -o mode=0755 tavclientedu-package-root "$layers"
    for d in usr etc var; do
      mkdir "$layers/$d" "$layers/$d/up" "$layers/$d/work"
      mount -t overlay overlay -o "lowerdir=/$d,upperdir=$layers/$d/up,workdir=$layers/$d/work" "/$d"
    done
    in_root || { echo "package_root.sh: the overlays did not come up" >&2; exit 1; }
    mine=$(readlink /proc/$$/ns/mnt)
    while [ "$seconds" -gt 0 ] && [ "$(cut -d' ' -f4 /proc/$$/stat)" = "$parent" ]; do
      sleep 1
      seconds=$((seconds - 1))
    done
    for p in /proc/[0-9]*; do
      pid=${p#/proc/}
      if [ "$pid" != $$ ] && [ "$(readlink "$p/ns/mnt" 2>/dev/null)" = "$mine" ]; then
        kill -9 "$pid" 2>/dev/null || true
      fi
    done
    exit 0
    ;;
  run)
    in_root || { echo "package_root.sh: not inside the package's root of $layers" >&2; exit 97; }
    exec "$@"
    ;;
  *)
    echo "package_root.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
