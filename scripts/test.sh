#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs
# every test through CTest; the threaded tests also run under ThreadSanitizer, and the sources
# with compiler-specific builtins are checked to build with clang, as the fuzz build needs.
# Warnings are errors here.
#
#   scripts/test.sh                  the above
#   scripts/test.sh --unsigned-char  every test built with plain char unsigned (as on arm64, the
#                                    phone's processor), ASan + UBSan, in build-uchar/
#
# Parallel jobs: $CMAKE_BUILD_PARALLEL_LEVEL when set, else the number of processors. At the end
# (also after a failure) the time of each phase is printed, so every log shows where it went.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

# Line tables are all a sanitizer report needs; full debug information would only make the
# compiles and links of the test builds slower.
common=(-G Ninja -DBRV_WERROR=ON -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)

phase_names=()
phase_secs=()
phase_start=0
current=""
start_phase() {
  end_phase
  current=$1
  phase_start=$(date +%s)
  echo "== $current"
}
end_phase() {
  if [[ -n $current ]]; then
    phase_names+=("$current")
    phase_secs+=($(($(date +%s) - phase_start)))
    current=""
  fi
}
print_phases() {
  local rc=$? i total=0
  end_phase
  echo "== phase times (s, $jobs jobs)"
  for i in "${!phase_names[@]}"; do
    printf '%6d  %s\n' "${phase_secs[$i]}" "${phase_names[$i]}"
    total=$((total + phase_secs[i]))
  done
  printf '%6d  total\n' "$total"
  return $rc
}
trap print_phases EXIT

start_phase "install packages"
# The fuzzing toolchain too: the clang check below needs it.
scripts/install-deps.sh fuzz

if [[ "${1:-}" == --unsigned-char ]]; then
  start_phase "configure build-uchar"
  cmake -S . -B build-uchar "${common[@]}" -DCMAKE_BUILD_TYPE=Debug -DBRV_SANITIZE=ON \
    -DCMAKE_C_FLAGS=-funsigned-char -DCMAKE_CXX_FLAGS=-funsigned-char >/dev/null
  start_phase "build build-uchar"
  cmake --build build-uchar -j "$jobs"
  start_phase "tests build-uchar"
  ctest --test-dir build-uchar --output-on-failure -j "$jobs"
  exit 0
elif [[ $# -gt 0 ]]; then
  echo "usage: scripts/test.sh [--unsigned-char]" >&2
  exit 2
fi

# The fuzz targets are built with clang: the sources that use compiler-specific builtins are
# compiled with it here, so a builtin only g++ knows cannot slip in unseen.
start_phase "clang builtins check"
scripts/fuzz.sh --builtins-only

# Threaded code under ThreadSanitizer (its own build: it can't be combined with ASan). In this
# build each test program holds only its folder's threaded test files.
start_phase "configure build-tsan"
cmake -S . -B build-tsan "${common[@]}" -DCMAKE_BUILD_TYPE=Debug -DBRV_TSAN=ON >/dev/null
start_phase "build build-tsan"
cmake --build build-tsan -j "$jobs" --target brv_audio_tests brv_base_tests brv_text_tests brv_capi_tests
start_phase "tests build-tsan"
build-tsan/audio/brv_audio_tests --gtest_filter='AudioRingStress*' --gtest_brief=1
build-tsan/base/brv_base_tests --gtest_filter='Mutex*' --gtest_brief=1
build-tsan/text/brv_text_tests --gtest_filter='SnapshotThreads*:*ShapingThreads*:ShapingRoot.SearchThreads*' --gtest_brief=1
build-tsan/capi/brv_capi_tests --gtest_filter='InputThreads*' --gtest_brief=1

# Everything under ASan + UBSan; CTest's summary closes the run.
start_phase "configure build-asan"
cmake -S . -B build-asan "${common[@]}" -DCMAKE_BUILD_TYPE=Debug -DBRV_SANITIZE=ON >/dev/null
start_phase "build build-asan"
cmake --build build-asan -j "$jobs"
start_phase "tests build-asan"
ctest --test-dir build-asan --output-on-failure -j "$jobs" | tee build-asan/ctest.log
end_phase
# The phase times go above CTest's summary, which stays the last thing the run prints.
trap - EXIT
print_phases
tail -n 3 build-asan/ctest.log | grep -E 'tests passed|Total Test time' || true
