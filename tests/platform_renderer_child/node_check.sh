#!/bin/sh
# node --check on one embedded script, node found when the test runs. Without node the test
# skips (77) on a developer's machine and fails under CI (CI=true), where setup.sh installs it.
if command -v node >/dev/null 2>&1; then exec node --check "$1"; fi
echo "node is not installed (setup.sh installs it)" >&2
case "$CI" in
true | TRUE | 1)
    echo "required when CI is set" >&2
    exit 1
    ;;
esac
exit 77
