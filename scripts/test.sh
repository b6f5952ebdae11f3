#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs
# every test through CTest; the threaded tests also run under ThreadSanitizer.
#
#   scripts/test.sh                  the above
#   scripts/test.sh --unsigned-char  every test built with plain char unsigned (as on arm64, the
#                                    phone's processor), ASan + UBSan, in build-uchar/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

if [[ "${1:-}" == "--unsigned-char" ]]; then
  cmake -S . -B build-uchar -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRV_SANITIZE=ON \
    -DCMAKE_C_FLAGS=-funsigned-char -DCMAKE_CXX_FLAGS=-funsigned-char >/dev/null
  cmake --build build-uchar -j "$jobs"
  ctest --test-dir build-uchar --output-on-failure -j "$jobs"
  exit 0
elif [[ $# -gt 0 ]]; then
  echo "usage: scripts/test.sh [--unsigned-char]" >&2
  exit 2
fi

# Threaded code under ThreadSanitizer (its own build: it can't be combined with ASan).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRV_TSAN=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target brv_audio_tests brv_base_tests brv_text_tests brv_capi_tests
build-tsan/audio/brv_audio_tests --gtest_filter='AudioRingStress*' --gtest_brief=1
build-tsan/base/brv_base_tests --gtest_filter='Mutex*' --gtest_brief=1
build-tsan/text/brv_text_tests --gtest_filter='SnapshotThreads*:*ShapingThreads*' --gtest_brief=1
build-tsan/capi/brv_capi_tests --gtest_filter='InputThreads*' --gtest_brief=1

# Everything under ASan + UBSan; CTest's summary closes the run.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRV_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"
