#!/usr/bin/env bash
# Runs the CI command pinned to two cores while busy loops keep every other core of the machine
# busy: a loaded two-core machine, where a test that leans on the wall clock (a fixed pause, a
# time it asserts, a frame it expects on time) fails before it lands. The loops run at normal
# priority, as other people's work would, and end with the script however it ends.
# Usage: bash scripts/ci-under-load.sh [command ...]   (default: bash .ci/run)
# For a clean run as CI starts it: CCACHE_DISABLE=1 bash scripts/ci-under-load.sh
set -euo pipefail
cd "$(dirname "$0")/.."

cores=$(nproc --all)
if [ "$cores" -lt 3 ]; then
  echo "ci-under-load.sh: needs three cores or more (two for the suite, the rest for the load)" >&2
  exit 2
fi
if [ "$#" -eq 0 ]; then
  set -- bash .ci/run
fi

load_pids=()
stop_load() {
  local pid
  for pid in "${load_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${load_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  load_pids=()
}
command_pid=
trap stop_load EXIT
trap 'if [ -n "$command_pid" ]; then kill "$command_pid" 2>/dev/null || true; fi; exit 130' INT TERM

# One busy loop on each core but the first two.
for ((core = 2; core < cores; ++core)); do
  taskset -c "$core" sh -c 'while :; do :; done' &
  load_pids+=("$!")
done
echo "ci-under-load.sh: cores 2-$((cores - 1)) kept busy; running on cores 0 and 1: $*"

started=$(date +%s)
status=0
taskset -c 0,1 "$@" &
command_pid=$!
wait "$command_pid" || status=$?
command_pid=
took=$(($(date +%s) - started))
echo "ci-under-load.sh: exit status $status after $((took / 60)) min $((took % 60)) s on two loaded cores"
exit "$status"
