#!/bin/sh
# The replay judges a corpus directory by the target's main roads and a file named on its
# own only by running it: an input that takes no road passes alone and fails as a corpus.
#   check_replay_judgement.sh REPLAY_BINARY SCRATCH_DIR
set -u
binary=$1
scratch=$2
rm -rf "$scratch" && mkdir -p "$scratch/corpus" || exit 2
: >"$scratch/corpus/empty"

"$binary" "$scratch/corpus/empty" >"$scratch/file.log" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
    echo "one file that runs through without a finding ended with status $status, not 0:"
    cat "$scratch/file.log"
    exit 1
fi

"$binary" "$scratch/corpus" >"$scratch/corpus.log" 2>&1
status=$?
if [ "$status" -ne 1 ] || ! grep -q "^fuzz replay: no input of the corpus reached " "$scratch/corpus.log"; then
    echo "a corpus that reaches no main road ended with status $status, not 1 with the road named:"
    cat "$scratch/corpus.log"
    exit 1
fi
echo "one file: status 0; a corpus that reaches no road: status 1"
