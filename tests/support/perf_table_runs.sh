#!/usr/bin/env bash
# tools/perf_table does what it is asked: --runs N runs each benchmark program N times (also
# fewer than five), --runs 0 is refused with a message, and a build folder without the
# benchmarks gets them configured in a folder inside it, never in the source tree. The
# benchmark programs, the program and cmake are stand-ins here (the figures are not the point).
set -u
repo="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "$*"; status=1; }

# A build folder with the benchmarks: stand-ins that count their runs and write a report.
build="$work/build"
mkdir -p "$build/database/bench" "$build/tmpl/bench" "$build/browser"
echo "TAV_BUILD_BENCHMARKS:BOOL=ON" > "$build/CMakeCache.txt"
for bench in database/bench/bench_database tmpl/bench/bench_tmpl; do
  cat > "$build/$bench" <<STUB
#!/bin/sh
echo run >> "$work/$(basename "$bench").runs"
for arg; do case "\$arg" in --benchmark_out=*) out="\${arg#--benchmark_out=}" ;; esac; done
echo '{"benchmarks":[{"name":"BM_InsertWrapper","cpu_time":2,"real_time":2,"time_unit":"ms"},{"name":"BM_InsertPlain","cpu_time":1,"real_time":1,"time_unit":"ms"}]}' > "\$out"
STUB
  chmod +x "$build/$bench"
done
printf '#!/bin/sh\nexit 1\n' > "$build/browser/tavclientedu"
chmod +x "$build/browser/tavclientedu"

out=$("$repo/tools/perf_table" --runs 2 --no-build --build "$build" 2>"$work/err")
for bench in bench_database bench_tmpl; do
  runs=$(wc -l < "$work/$bench.runs" 2>/dev/null || echo 0)
  [[ "$runs" -eq 2 ]] || fail "--runs 2: $bench ran $runs times"
done
[[ "$out" == *"Median of 2 runs"* ]] || fail "--runs 2: the table does not say 2 runs: $out"

"$repo/tools/perf_table" --runs 0 --no-build --build "$build" >"$work/out0" 2>"$work/err0"
rc=$?
[[ $rc -ne 0 ]] || fail "--runs 0 was not refused"
grep -q -- "--runs 0" "$work/err0" || fail "--runs 0: no message: $(cat "$work/err0")"
[[ ! -s "$work/out0" ]] || fail "--runs 0 printed a table"

# A build folder without the benchmarks: cmake (a stand-in that notes its arguments) is asked to
# configure a folder inside it, and the script says which.
bare="$work/bare"
mkdir -p "$bare" "$work/bin"
echo "TAV_BUILD_BENCHMARKS:BOOL=OFF" > "$bare/CMakeCache.txt"
printf '#!/bin/sh\necho "$@" >> "%s/cmake.calls"\nexit 3\n' "$work" > "$work/bin/cmake"
chmod +x "$work/bin/cmake"
PATH="$work/bin:$PATH" "$repo/tools/perf_table" --runs 1 --build "$bare" >/dev/null 2>"$work/err1"
grep -q -- "-B $bare/perf" "$work/cmake.calls" 2>/dev/null ||
  fail "the benchmarks were not configured in $bare/perf: $(cat "$work/cmake.calls" 2>/dev/null)"
grep -q "$bare/perf" "$work/err1" || fail "the script does not say where it builds: $(cat "$work/err1")"
[[ ! -e "$repo/build-perf" ]] || fail "a build folder was made in the source tree"
exit $status
