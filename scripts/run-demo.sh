#!/usr/bin/env bash
# Installs what is missing, builds (Release), writes the bundled demo game into out/demo-game
# with brv-demo-game, and plays it end to end with brv-host and the game's input file: the
# frames, the audio and the reports go into out/, the saves into out/save.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRV_TESTS=OFF >/dev/null
cmake --build build-release -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

out="$PWD/out"
game="$out/demo-game"
# A fresh run: nothing of an earlier one is left to mix with this one's output.
rm -rf "$game" "$out/save" "$out/cache"
rm -f "$out"/frame_*.png "$out"/text_layout_*.json "$out"/save_info_*.json "$out"/probe.json \
  "$out"/engine_state.json "$out"/events.txt "$out"/audio.wav
build-release/tools/brv-demo-game "$game"
exec build-release/host/brv-host --lib build-release/capi/libbrenvoria.so --input "$game/input.txt" \
  "$game" "$out/save" "$out/cache" "${DEMO_SECONDS:-12}" "$out"
