#!/bin/sh
# Builds the key-file fuzz target with clang in its own folder and runs it for a bounded time,
# starting from the corpus of valid key files (new inputs go to a scratch copy, never the tree).
#   run_fuzzer.sh SOURCE-FOLDER BUILD-FOLDER SECONDS
set -eu
source_dir=$1
build_dir=$2
seconds=$3
compiler=${KMM_FUZZ_CXX:-clang++-14}
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build_dir" -j 4 >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$source_dir"/corpus/* "$scratch"/
# Leaks count as failures; every input must finish well within the timeout. An input that fails
# is kept in the build folder (crash-*, leak-*, timeout-*) to be replayed: kmm_keyfile_fuzz FILE.
ASAN_OPTIONS=detect_leaks=1 "$build_dir"/kmm_keyfile_fuzz -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build_dir"/ "$scratch"
