#!/usr/bin/env bash
# Rewrites the seed files (seed-*) of every fuzz target's corpus from the target's own
# generator (Seeds() in fuzz_<name>.cpp, which uses the test fixtures and generators).
# Other corpus files (crash-* inputs that once broke a target) are kept.
#   tests/fuzz/make_seeds.sh [build dir, default build]
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build}
cmake --build "$dir" --target qx_fuzz_targets
for source in tests/fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp | sed 's/^fuzz_//')
    "$dir/tests/fuzz/fuzz_$name" --write-seeds "tests/fuzz/corpus/$name"
done
