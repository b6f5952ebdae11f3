#!/usr/bin/env bash
# Installs what is missing, builds (Release), and runs the headless host on the demo game
# directory out/demo-game. Until the demo game exists, the directory holds a placeholder that
# creation refuses, and the host stops with exit status 3 after printing the descriptor.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRV_TESTS=OFF >/dev/null
cmake --build build-release -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

out="$PWD/out"
game="$out/demo-game"
mkdir -p "$game"
echo "Placeholder: the demo game is not built yet." >"$game/PLACEHOLDER.txt"
exec build-release/host/brv-host --lib build-release/capi/libbrenvoria.so \
  "$game" "$out/save" "$out/cache" "${DEMO_SECONDS:-10}" "$out"
