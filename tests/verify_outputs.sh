#!/usr/bin/env bash
# Runs the format's own verifier (Debian's fitsverify) over the outputs that
# the tests kept in a folder: every one must pass with no error and no
# warning. An empty folder fails: the tests that keep outputs did not run.
set -uo pipefail
folder=$1
shopt -s nullglob
files=("$folder"/*.fits)
if [ ${#files[@]} -eq 0 ]; then
  echo "no outputs kept in $folder"
  exit 1
fi
failed=0
for file in "${files[@]}"; do
  report=$(fitsverify "$file" 2>&1)
  if ! grep -q '^\*\*\*\* Verification found 0 warning(s) and 0 error(s)\. \*\*\*\*$' <<<"$report"; then
    echo "== $(basename "$file") fails the verifier:"
    echo "$report"
    failed=1
  fi
done
echo "${#files[@]} outputs checked, $([ $failed = 0 ] && echo "all pass" || echo "some fail")"
exit $failed
