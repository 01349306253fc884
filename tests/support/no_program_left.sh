#!/usr/bin/env bash
# Run by ctest after the last test of a build tree: every test runs with
# TAVRINS_TEST_RUN=<build tree> in its environment, and every program it
# starts inherits it. Fails naming each such program still running, then
# ends it, so that a failed run leaves nothing behind either.
set -uo pipefail
mark="TAVRINS_TEST_RUN=$1"

# Zombies and processes of other users have no readable environment: they are not listed.
left() { grep -lzxF -- "$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3; }

# A program whose test waited for it has ended; the bound is room for one still on its way out.
for ((i = 0; i < 150; i++)); do
  pids=$(left)
  [[ -z $pids ]] && { echo "no program of the tests is running"; exit 0; }
  sleep 0.2
done
echo "programs the tests started are still running:" >&2
for pid in $pids; do
  printf '  %s: %s\n' "$pid" "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
  kill -KILL "$pid" 2>/dev/null
done
exit 1
