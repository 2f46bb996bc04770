#!/usr/bin/env bash
# Builds the player and runs a game folder: a fresh copy of the bundled sample game unless a
# folder is given.
# Usage: bash scripts/run.sh [GAMEFOLDER] [player options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/setup.sh
# The fuller General MIDI SoundFont for MIDI music (the tests use the small one setup.sh installs).
if ! dpkg-query -W -f='${Status}' fluid-soundfont-gm 2>/dev/null | grep -q "install ok installed"; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends fluid-soundfont-gm
fi

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZD_BUILD_TESTS=OFF -DZD_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"

if [ $# -gt 0 ]; then
  game="$1"; shift
else
  # The sample plays from a fresh copy each time: it tells its phases apart by the save it
  # leaves, so a second run in the same folder would only load that save.
  game="$build/samples/SampleGameRun"
  rm -rf "$game"
  cp -a "$build/samples/SampleGame" "$game"
  echo "Running the sample game in $game (its files, result.txt among them, are written there)."
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
  # No display: run under a virtual one so the window still opens; message boxes then
  # print to stderr and take their default answer instead of waiting for a click.
  export ZD_HEADLESS=1
  exec xvfb-run -a "$build/app/player" "$game" "$@"
fi
exec "$build/app/player" "$game" "$@"
