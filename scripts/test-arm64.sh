#!/usr/bin/env bash
# Builds the engine and its tests for arm64 (where plain char is unsigned, as on the phone) with
# the Debian cross compiler and runs every test under qemu user mode. Not part of CI: it takes
# about 35 minutes on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh arm64

jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake -S . -B build-arm64 -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRV_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" >/dev/null
cmake --build build-arm64 -j "$jobs"
ctest --test-dir build-arm64 --output-on-failure -j "$jobs"
