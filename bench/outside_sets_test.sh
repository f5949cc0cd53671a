#!/usr/bin/env bash
# Runs the supplier sets held beside the checkout (../shared/outside-sets)
# through velbro_extract: no value may come out verified that is not the
# document's. Their documents are drawn into the build folder each run,
# never kept in the tree. Skipped (77) where the sets are not there.
#   bench/outside_sets_test.sh TOOL CHECKOUT OUT_DIR
set -u
tool=$1
checkout=$2
out=$3
# Beside the checkout, or, in a worktree of it, beside the main checkout.
sets=$checkout/../shared/outside-sets
if [ ! -x "$sets/run.sh" ]; then
  common=$(git -C "$checkout" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
  [ -n "$common" ] && sets=$(dirname "$common")/../shared/outside-sets
fi
if [ ! -x "$sets/run.sh" ]; then
  echo "no supplier sets beside $checkout: skipped"
  exit 77
fi
# Documents are drawn anew each run, so a changed set is never scored
# against the documents of an older one.
rm -rf "$out"
"$sets/run.sh" "$tool" "$checkout" "$out"
