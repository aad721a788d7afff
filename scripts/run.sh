#!/usr/bin/env bash
# The run command: builds the program and starts the window program with the
# given arguments (files to add). Without a display it says so and names the
# headless front end, which the same build provides.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh default >&2
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset), so the window program cannot start." >&2
  echo "Use the headless front end instead: ./build/default/bin/zelvo-cli --help" >&2
  exit 1
fi
exec ./build/default/bin/zelvo "$@"
