#!/usr/bin/env bash
# Checks that every C++ source in the tree is laid out as .clang-format says.
#   tools/check_format.sh        report files that differ (exit 1 if any)
#   tools/check_format.sh --fix  rewrite them in place
set -euo pipefail
cd "$(dirname "$0")/.."
CF="${CLANG_FORMAT:-clang-format}"
mapfile -t files < <(git ls-files '*.cc' '*.h')
if [[ "${1:-}" == "--fix" ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$CF" -i
  exit 0
fi
printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$CF" --dry-run -Werror
