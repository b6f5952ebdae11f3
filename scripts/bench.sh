#!/usr/bin/env bash
# Builds the benchmarks in Release into build-bench/ (or $BRV_BENCH_BUILD_DIR) and runs every
# bench program, each printing its ratio against a baseline measured in the same run.
# Arguments are passed to every program (for example --benchmark_repetitions=5).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRV_BENCH_BUILD_DIR:-$root/build-bench}"

"$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRV_BENCH=ON -DBRV_TESTS=OFF
cmake --build "$build"

mapfile -t programs < <(find "$build/bench" -maxdepth 1 -type f -name 'brv_bench_*' -perm -u+x | sort)
if [[ ${#programs[@]} -eq 0 ]]; then
  echo "bench.sh: no bench programs found in $build/bench" >&2
  exit 1
fi

status=0
for program in "${programs[@]}"; do
  echo "== $(basename "$program")"
  "$program" "$@" || status=1
done
exit "$status"
