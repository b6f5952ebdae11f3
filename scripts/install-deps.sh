#!/usr/bin/env bash
# The one list of Debian packages the project needs. Installs only what is missing.
#   scripts/install-deps.sh          build, tests, benchmarks, demo
#   scripts/install-deps.sh fuzz     the above plus the fuzzing toolchain
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config binutils
  libfmt-dev libxxhash-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev libgif-dev libstb-dev libvorbis-dev libmpg123-dev unicode-data
  libfreetype-dev libharfbuzz-dev fonts-dejavu-core
  googletest libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev liblua5.4-dev nlohmann-json3-dev rapidjson-dev
)
if [[ "${1:-}" == "fuzz" ]]; then
  packages+=(clang-16 libclang-rt-16-dev llvm-16)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
