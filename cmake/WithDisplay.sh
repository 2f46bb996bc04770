#!/usr/bin/env bash
# Runs one test program on a virtual X display of its own (Xvfb, 1280x1024, 24-bit), so that
# programs that open windows, read them back or send keys to the focused window can run side by
# side without seeing each other's windows. Xvfb picks a free display number itself
# (-displayfd), so parallel starts cannot race for one. Usage: WithDisplay.sh program [args...]
set -u
# A runtime folder of its own too: the player's double-start lock lives there, so players of
# two programs never take each other for a second copy.
runtime=$(mktemp -d "${TMPDIR:-/tmp}/zd-runtime-XXXXXX") || exit 1
export XDG_RUNTIME_DIR="$runtime"
fifo=$(mktemp -u "${TMPDIR:-/tmp}/zd-display-XXXXXX")
mkfifo "$fifo" || exit 1
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$runtime"' EXIT
trap 'exit 143' TERM INT
read -r number < "$fifo"
rm -f "$fifo"
if [[ -z "${number:-}" ]]; then
  echo "WithDisplay.sh: Xvfb did not start" >&2
  exit 1
fi
DISPLAY=":$number" "$@"
