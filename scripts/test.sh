#!/usr/bin/env bash
# The test command: builds and runs the whole suite in the normal build and in
# the AddressSanitizer + UndefinedBehaviorSanitizer build, then the threaded
# tests under ThreadSanitizer. Any extra arguments go to ctest (for example
# -R engine).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
for preset in default asan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)"
  echo "== $preset tests"
  ctest --preset "$preset" -j"$(nproc)" "$@"
done
echo "== tsan build (threaded tests)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$(nproc)" --target component_tests media_tests player_tests ui_tests
echo "== tsan tests"
for t in component_tests media_tests player_tests; do
  SDL_AUDIODRIVER=dummy TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan-media-libraries.supp" ./build/tsan/bin/$t --gtest_color=no
done
# The window tests with their players: Qt's own hand-overs are suppressed as
# well (tests/tsan-qt.supp says why). The test that converts one format of
# every category is left out: a minute of encoding under the sanitizer.
cat tests/tsan-media-libraries.supp tests/tsan-qt.supp > build/tsan/tsan-ui.supp
QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/build/tsan/tsan-ui.supp" \
  ./build/tsan/bin/ui_tests --gtest_color=no \
  --gtest_filter='-FormatMainWindowTest.OneFormatOfEachCategoryConvertsThroughStart'
