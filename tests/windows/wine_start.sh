#!/usr/bin/env bash
# Runs a Windows program under Wine as `wine PROGRAM ARGUMENTS...` does, for
# the Windows tests (the build's test emulator, scripts/windows-tests.sh and
# compare_recread.py). A start that Wine itself fails to make, with
# "ShellExecuteEx failed: Internal error" (the program never ran), is made
# again, twice at most; every other outcome is the program's own, passed on
# as it is. The program's output is held until it ends, so that a failed
# start leaves nothing in it: standard output, then standard error. Each new
# start is noted in $WINEPREFIX/wine-start-retries.log (shown at the end of
# scripts/windows-tests.sh), not in the program's output, which callers compare.
set -u
message="ShellExecuteEx failed: Internal error"
held=$(mktemp -d) || exit 125
trap 'rm -rf "$held"' EXIT
for attempt in 1 2 3; do
  # Through pipes, as the callers' own streams are; a pipeline waits for its copies.
  { wine "$@" 2>&3 3>&- | cat >"$held/out"; exit "${PIPESTATUS[0]}"; } 3>&1 | cat >"$held/err"
  status=${PIPESTATUS[0]}
  if [ "$status" -eq 0 ] || [ "$attempt" -eq 3 ] || ! grep -qF "$message" "$held/out" "$held/err"; then
    break
  fi
  echo "Wine did not start $1 ($message): started again" >>"${WINEPREFIX:-$HOME/.wine}/wine-start-retries.log"
done
cat "$held/out"
cat "$held/err" >&2
exit "$status"
