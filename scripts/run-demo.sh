#!/usr/bin/env bash
# Installs what is missing, builds (Release), and runs the headless host on the bundled demo
# game, writing its output into out/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRV_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)"

out="$PWD/out"
game="$out/demo-game"
mkdir -p "$game" "$out/save" "$out/cache"
exec build-release/host/brv-host --lib build-release/capi/libbrenvoria.so \
  "$game" "$out/save" "$out/cache" "${DEMO_SECONDS:-10}" "$out"
