#!/usr/bin/env bash
# Builds libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on the
# whole engine) into build-fuzz/ and runs them for SECONDS over a copy of their seed corpora.
# New inputs go to build-fuzz/corpus-TARGET; the committed corpus in fuzz/corpus/ is left as it
# is. Crash reproducers land in build-fuzz/artifacts-TARGET/.
#
#   scripts/fuzz.sh TARGET SECONDS [extra libFuzzer flags...]
#   scripts/fuzz.sh TARGET,TARGET,... SECONDS [extra libFuzzer flags...]
#   scripts/fuzz.sh --build-only [TARGET,TARGET,...]
#   scripts/fuzz.sh --builtins-only
#
# Several comma-separated targets are built in one step and then run side by side, each
# writing its output to build-fuzz/fuzz-TARGET.log; the script waits for all of them and fails
# if any found a fault. --build-only builds the named targets (every target when none is
# named) and runs nothing. --builtins-only compiles, in the same configuration, only the
# engine sources that use the compiler-specific builtins (those including
# base/builtins.h, directly or through a header beside them): the quick check that clang
# still builds them. The build runs as many jobs as CMAKE_BUILD_PARALLEL_LEVEL says (ninja's
# default when unset). The build directory is configured only when it is new or the
# compiler or flags changed, and the configure-and-build step holds a lock, so runs started
# from several shells at once do not build over each other.
#
# The compiler is $CXX when set, else the newest clang++ found. It has to compile the engine's
# std::expected with g++'s standard library: clang 16 to 18 can, but report an older
# __cpp_concepts value that hides <expected>, so for them the value is raised on the command
# line (those versions implement what the library checks it for). clang 15 and older cannot.
# Sanitizer reports name functions and lines through the llvm-symbolizer of the same version,
# unless $ASAN_SYMBOLIZER_PATH already names one.
set -euo pipefail

usage() {
  echo "usage: $0 TARGET[,TARGET...] SECONDS [libFuzzer flags...]" >&2
  echo "       $0 --build-only [TARGET[,TARGET...]]" >&2
  echo "       $0 --builtins-only" >&2
  exit 2
}

build_only=0
builtins_only=0
target_list=""
if [[ ${1:-} == --builtins-only ]]; then
  [[ $# -eq 1 ]] || usage
  build_only=1
  builtins_only=1
elif [[ ${1:-} == --build-only ]]; then
  build_only=1
  target_list=${2:-}
  [[ $# -le 2 ]] || usage
else
  [[ $# -ge 2 ]] || usage
  target_list=$1
  seconds=$2
  shift 2
  if ! [[ $seconds =~ ^[0-9]+$ ]]; then
    echo "SECONDS must be a whole number, got '$seconds'" >&2
    exit 2
  fi
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
targets=()
if ((builtins_only)); then
  :
elif [[ -n $target_list ]]; then
  IFS=, read -r -a targets <<<"$target_list"
else
  for f in "$root"/fuzz/targets/*.cpp; do
    targets+=("$(basename "$f" .cpp)")
  done
fi
((builtins_only || ${#targets[@]})) || usage
for t in "${targets[@]}"; do
  if [[ ! -f $root/fuzz/targets/$t.cpp ]]; then
    echo "no fuzz target '$t' (expected $root/fuzz/targets/$t.cpp)" >&2
    exit 2
  fi
done
build="$root/build-fuzz"
mkdir -p "$build"

# Finds a clang++ that compiles std::expected, and the flags it needs for it.
probe=$(mktemp --suffix=.cpp "$build/expected_probe.XXXXXX")
trap 'rm -f "$probe"' EXIT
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
rm -f "$probe"
if [[ -z $cxx ]]; then
  echo "no clang++ here compiles std::expected (tried: ${candidates[*]:-none});" >&2
  echo "fuzzing needs clang 16 or newer with its libFuzzer runtime (scripts/install-deps.sh)" >&2
  exit 1
fi
cc=${cxx/clang++/clang}

if [[ -z ${ASAN_SYMBOLIZER_PATH:-} ]]; then
  version=${cxx##*clang++}
  for sym in "llvm-symbolizer$version" "/usr/lib/llvm${version}/bin/llvm-symbolizer" llvm-symbolizer; do
    if command -v "$sym" >/dev/null 2>&1; then
      ASAN_SYMBOLIZER_PATH=$(command -v "$sym")
      export ASAN_SYMBOLIZER_PATH UBSAN_SYMBOLIZER_PATH=$ASAN_SYMBOLIZER_PATH
      break
    fi
  done
fi

# -O1 with debug info and assertions on (no NDEBUG). Warnings are not errors here: the g++
# build is the warning gate, and clang's warning set differs.
configure=(
  -G Ninja
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc"
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g"
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link $std_flags"
  "-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link"
  -DBRV_FUZZ=ON -DBRV_SANITIZE=ON -DBRV_TESTS=OFF -DBRV_WERROR=OFF
)
# The engine sources that use base/builtins.h, directly or through a header in their folder,
# relative to the root.
builtin_sources() {
  local modules=(base archive qrx formats audio render text vm runtime capi)
  local headers
  mapfile -t headers < <(cd "$root" && grep -rl --include='*.h' -F 'brenvoria/base/builtins.h"' "${modules[@]}" |
    grep -v '/builtins\.h$' || true)
  local patterns=(-e 'brenvoria/base/builtins.h"')
  local h
  for h in "${headers[@]}"; do patterns+=(-e "\"$(basename "$h")\""); done
  (cd "$root" && grep -rl --include='*.cpp' -F "${patterns[@]}" "${modules[@]}" | grep '/src/' | sort)
}

build_targets=()
for t in "${targets[@]}"; do build_targets+=("brv_fuzz_$t"); done
if ((builtins_only)); then
  echo "fuzz: compiling the sources that use compiler builtins with $cxx $std_flags"
else
  echo "fuzz: building ${targets[*]} with $cxx $std_flags"
fi
(
  flock 9
  stamp="$build/configure-args"
  if [[ ! -f $build/CMakeCache.txt || ! -f $stamp || $(cat "$stamp") != "${configure[*]}" ]]; then
    cmake -S "$root" -B "$build" "${configure[@]}" >/dev/null
    printf '%s' "${configure[*]}" >"$stamp"
  fi
  if ((builtins_only)); then
    # Each source's object file, as ninja names it: <module>/CMakeFiles/<lib>.dir/<rest>.o.
    all=$(cd "$build" && ninja -t targets all | cut -d: -f1)
    mapfile -t sources < <(builtin_sources)
    ((${#sources[@]})) || { echo "fuzz: no source uses base/builtins.h" >&2; exit 1; }
    for src in "${sources[@]}"; do
      module=${src%%/*}
      rest=${src#*/}
      object=$(grep -xE "$module/CMakeFiles/[^/]+\.dir/${rest//./\\.}\.o" <<<"$all" || true)
      if [[ -z $object ]]; then
        echo "fuzz: no object file for $src in $build" >&2
        exit 1
      fi
      echo "fuzz: $src"
      build_targets+=("$object")
    done
  fi
  cmake --build "$build" --target "${build_targets[@]}"
) 9>"$build/build.lock"
((build_only)) && exit 0

# Makes the corpus and artifact directories of target $1, the corpus seeded from fuzz/corpus.
prepare() {
  local t=$1
  local corpus="$build/corpus-$t"
  local artifacts="$build/artifacts-$t"
  mkdir -p "$corpus" "$artifacts"
  if [[ -d $root/fuzz/corpus/$t ]]; then
    cp -rn "$root/fuzz/corpus/$t"/. "$corpus"/
  fi
}

if ((${#targets[@]} == 1)); then
  t=${targets[0]}
  prepare "$t"
  exec "$build/fuzz/brv_fuzz_$t" -max_total_time="$seconds" -artifact_prefix="$build/artifacts-$t/" \
    -print_final_stats=1 "$@" "$build/corpus-$t"
fi

pids=()
for t in "${targets[@]}"; do
  prepare "$t"
  "$build/fuzz/brv_fuzz_$t" -max_total_time="$seconds" -artifact_prefix="$build/artifacts-$t/" \
    -print_final_stats=1 "$@" "$build/corpus-$t" >"$build/fuzz-$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    status=ok
  else
    status="FAILED (exit $?)"
    failed=1
  fi
  runs=$(grep -m1 '^stat::number_of_executed_units' "$build/fuzz-$t.log" | awk '{print $2}' || true)
  echo "fuzz: $t: $status, ${runs:-?} inputs, log $build/fuzz-$t.log"
done
exit "$failed"
