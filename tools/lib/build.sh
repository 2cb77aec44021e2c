# Configures and builds one build tree; sourced inside the build root.
# kz_build_tree SANITIZER [CMAKE_ARG...]  -> prints the tree's path on success. The
# sanitized test executables are part of every tree unless an argument says
# -DKORVANZELT_SANITIZED_TESTS=OFF (the demo, the benchmarks and the test
# command's full tree, whose sanitizer trees ran them).
KZ_TREE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
KZ_BUILD=${KORVANZELT_BUILD:-$KZ_TREE/build}
# Line tables only: enough for sanitizer reports and backtraces to name files
# and lines, at a fraction of the compile, archive and link cost of full
# debug information (every test executable links the whole library).
KZ_RELEASE_FLAGS="-O2 -g1 -DNDEBUG"
# Sanitizer trees optimise lightly: at -O0 the kinematics solvers ran some fifty
# times slower than in the release tree, and cases that search for an out-of-reach
# target outlasted their bounds on busy machines. GCC's maybe-uninitialized
# analysis is unreliable at -O1 and flags the standard library's own
# std::function and std::regex internals there, so it is off in these trees;
# the release tree still runs it.
KZ_DEBUG_FLAGS="-O1 -g1 -Wno-maybe-uninitialized"

kz_build_tree() {
  local san=$1 tree="$KZ_BUILD/${1:-default}"
  shift
  local type=RelWithDebInfo target=all flags=$KZ_RELEASE_FLAGS
  [ -n "$san" ] && type=Debug target=sanitize_tests flags=$KZ_DEBUG_FLAGS
  mkdir -p "$KZ_BUILD"
  echo "== configuring $tree" >&2
  cmake -S "$KZ_TREE" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=$type "-DCMAKE_CXX_FLAGS_${type^^}=$flags" \
    -DKORVANZELT_WERROR=ON -DKORVANZELT_SANITIZER="$san" -DKORVANZELT_SANITIZED_TESTS=ON "$@" \
    >"$tree.configure.log" 2>&1 \
    || { cat "$tree.configure.log" >&2; return 1; }
  echo "== building $tree" >&2
  cmake --build "$tree" --target "$target" ${KORVANZELT_JOBS:+-j "$KORVANZELT_JOBS"} >&2 || return 1
  echo "$tree"
}

# kz_build_fuzz -> configures and builds the libFuzzer tree (clang); prints its path.
kz_build_fuzz() {
  local tree="$KZ_BUILD/fuzz"
  mkdir -p "$KZ_BUILD"
  echo "== configuring $tree" >&2
  cmake -S "$KZ_TREE" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" -DCMAKE_CXX_COMPILER=clang++ \
    -DKORVANZELT_WERROR=ON -DKORVANZELT_SANITIZER=fuzzer \
    -DKORVANZELT_BUILD_BENCH=OFF >"$tree.configure.log" 2>&1 \
    || { cat "$tree.configure.log" >&2; return 1; }
  echo "== building $tree" >&2
  cmake --build "$tree" --target wire_fuzzers ${KORVANZELT_JOBS:+-j "$KORVANZELT_JOBS"} >&2 || return 1
  echo "$tree"
}
