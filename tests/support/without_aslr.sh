#!/bin/sh
# Runs a ThreadSanitizer test program (and the processes it starts) with address-space layout
# randomisation turned off where that is allowed. GCC 12's ThreadSanitizer runtime expects the
# layout of a kernel with at most 28 bits of mmap randomisation and stops at start on kernels with
# more ("FATAL: ThreadSanitizer: unexpected memory mapping"); setarch -R needs no privileges. A
# container whose seccomp profile refuses the personality call runs the program as it is: there
# vm.mmap_rnd_bits=28 (as root) is the remedy.
# Usage: without_aslr.sh <program> [arguments...]
arch=$(uname -m)
if setarch "$arch" -R true 2>/dev/null; then
    exec setarch "$arch" -R "$@"
fi
exec "$@"
