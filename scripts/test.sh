#!/usr/bin/env bash
# Builds the project and runs every test twice: a normal build with warnings as errors, then a
# build under AddressSanitizer and UndefinedBehaviorSanitizer. Prints ctest's summary for each.
# A test that fails is run once more (and both runs show in the output): the sound tests measure
# real-time playback and capture, which a fully loaded two-core machine can starve.
# A test that runs past five minutes has hung: it fails rather than holding the run.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
status=0

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZVT_WERROR=ON
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:2) || status=1

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZVT_WERROR=ON -DZVT_SANITIZE=ON
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:2) || status=1

exit $status
