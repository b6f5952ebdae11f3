#!/usr/bin/env bash
# Builds one libFuzzer target with clang (AddressSanitizer and UndefinedBehaviorSanitizer on the
# whole engine) into build-fuzz/ and runs it for SECONDS over a copy of its seed corpus. New
# inputs go to build-fuzz/corpus-TARGET; the committed corpus in fuzz/corpus/ is left as it is.
# Crash reproducers land in build-fuzz/artifacts-TARGET/.
#
#   scripts/fuzz.sh TARGET SECONDS [extra libFuzzer flags...]
#
# The compiler is $CXX when set, else the newest clang++ found. It has to compile the engine's
# std::expected with g++'s standard library: clang 16 to 18 can, but report an older
# __cpp_concepts value that hides <expected>, so for them the value is raised on the command
# line (those versions implement what the library checks it for). clang 15 and older cannot.
set -euo pipefail

if [[ $# -lt 2 ]]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer flags...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
if ! [[ $seconds =~ ^[0-9]+$ ]]; then
  echo "SECONDS must be a whole number, got '$seconds'" >&2
  exit 2
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
src="$root/fuzz/targets/$target.cpp"
seeds="$root/fuzz/corpus/$target"
if [[ ! -f $src ]]; then
  echo "no fuzz target '$target' (expected $src)" >&2
  exit 2
fi
build="$root/build-fuzz"
mkdir -p "$build"

# Finds a clang++ that compiles std::expected, and the flags it needs for it.
probe="$build/expected_probe.cpp"
cat >"$probe" <<'CPP'
#include <expected>
#include <string>
std::expected<std::string, int> f(int x) { if (x) return std::string("a"); return std::unexpected(x); }
int main(int argc, char**) { return f(argc).has_value() ? 0 : 1; }
CPP
candidates=()
if [[ -n ${CXX:-} ]]; then
  candidates=("$CXX")
else
  for v in 20 19 18 17 16; do
    command -v "clang++-$v" >/dev/null 2>&1 && candidates+=("clang++-$v")
  done
  command -v clang++ >/dev/null 2>&1 && candidates+=("clang++")
fi
cxx=""
std_flags=""
for c in "${candidates[@]}"; do
  for flags in "" "-U__cpp_concepts -D__cpp_concepts=202002L"; do
    # shellcheck disable=SC2086
    if "$c" -std=c++2b $flags -fsyntax-only "$probe" >/dev/null 2>&1; then
      cxx=$c
      std_flags=$flags
      break 2
    fi
  done
done
if [[ -z $cxx ]]; then
  echo "no clang++ here compiles std::expected (tried: ${candidates[*]:-none});" >&2
  echo "fuzzing needs clang 16 or newer with its libFuzzer runtime (scripts/install-deps.sh)" >&2
  exit 1
fi
cc=${cxx/clang++/clang}
echo "fuzz: building $target with $cxx $std_flags"

# -O1 with debug info and assertions on (no NDEBUG). Warnings are not errors here: the g++
# build is the warning gate, and clang's warning set differs.
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $std_flags" \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" \
  -DBRV_FUZZ=ON -DBRV_SANITIZE=ON -DBRV_TESTS=OFF -DBRV_WERROR=OFF >/dev/null
cmake --build "$build" --target "brv_fuzz_$target"

corpus="$build/corpus-$target"
artifacts="$build/artifacts-$target"
mkdir -p "$corpus" "$artifacts"
if [[ -d $seeds ]]; then
  cp -rn "$seeds"/. "$corpus"/
fi

exec "$build/fuzz/brv_fuzz_$target" -max_total_time="$seconds" -artifact_prefix="$artifacts/" \
  -print_final_stats=1 "$@" "$corpus"
