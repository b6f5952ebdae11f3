#!/usr/bin/env bash
# The one list of Debian packages the project needs. Installs only what is missing.
#   scripts/install-deps.sh          build, tests, benchmarks, demo
#   scripts/install-deps.sh fuzz     the above plus the fuzzing toolchain
#   scripts/install-deps.sh arm64    the above plus the arm64 cross toolchain, qemu user mode and
#                                    the :arm64 builds of the libraries (see arm64_libraries)
set -euo pipefail

packages=(
  g++ cmake ninja-build mold pkg-config binutils python3 jq
  libfmt-dev libxxhash-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev libgif-dev libstb-dev libvorbis-dev libmpg123-dev unicode-data
  libfreetype-dev libharfbuzz-dev fonts-dejavu-core fonts-wqy-microhei fonts-noto-core libicu-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev liblua5.4-dev nlohmann-json3-dev rapidjson-dev
)
# Only the benchmarks link these; a cross build of the tests does not need them.
bench_only=(libbenchmark-dev libpixman-1-dev liblua5.4-dev nlohmann-json3-dev rapidjson-dev)

# The libraries of the list above that the engine and its tests link, as their :arm64 builds:
# every -dev package except the benchmark-only ones (fonts, tables and tools are
# architecture-independent or run on the build machine).
arm64_libraries() {
  local p b keep
  for p in "${packages[@]}"; do
    [[ "$p" == *-dev ]] || continue
    keep=1
    for b in "${bench_only[@]}"; do [[ "$p" == "$b" ]] && keep=0; done
    ((keep)) && echo "$p:arm64"
  done
  return 0
}

sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
case "${1:-}" in
  fuzz) packages+=(clang-16 libclang-rt-16-dev llvm-16) ;;
  arm64)
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
      "${sudo_cmd[@]}" dpkg --add-architecture arm64
      "${sudo_cmd[@]}" apt-get update -qq
    fi
    mapfile -t cross < <(arm64_libraries)
    packages+=(g++-aarch64-linux-gnu qemu-user-static "${cross[@]}")
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  # The package manager's output is kept in a log and shown only when it fails, so say up front
  # that the quiet stretch that follows is expected.
  echo "installing (this takes a minute or two): ${missing[*]}"
  log=$(mktemp)
  if ! { "${sudo_cmd[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
    >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "installing packages failed" >&2
    exit 1
  fi
  rm -f "$log"
fi
