#!/usr/bin/env bash
# Runs the real window program under a virtual X server (xvfb-run) and saves
# PNGs of the main window with rows and previewing a file, the format list open
# on a category, the format settings dialog, the trim, crop and watermark
# dialogs with edits on their previews, the progress window during a run,
# Preferences, File information and About to docs/screenshots/. Installs the
# virtual X server when it is missing. The clips are the test suite's
# generated fixtures.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
missing=()
for p in xvfb xauth; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target zelvo ui_tests
# The suite writes its standard clip on first use.
QT_QPA_PLATFORM=offscreen ./build/default/bin/ui_tests --gtest_filter='BatchListTest.AddingFills*' >/dev/null
clip=build/default/test-fixtures/video-audio.mp4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out" docs/screenshots
for name in "Holiday at the beach" "Interview with the team" "Concert rehearsal"; do
  cp "$clip" "$work/$name.mp4"
done
printf '[settings]\nOutPutDir=%s\nFormatCode=1900\nskinIndex=0\n' "$work/out" >"$work/settings.ini"
xvfb-run -a -s "-screen 0 1280x800x24" \
  ./build/default/bin/zelvo --settings "$work/settings.ini" --screenshot-tour "$PWD/docs/screenshots" \
  "$work/Holiday at the beach.mp4" "$work/Interview with the team.mp4" "$work/Concert rehearsal.mp4"
ls -l docs/screenshots
