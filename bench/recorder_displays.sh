#!/usr/bin/env bash
# The recorder's CPU while it records two stations live with its window and displays shown,
# against the same recording with the window hidden, as a ratio in one run (goal: the displays
# cost at most 3 % of one core). Runs a private PulseAudio with a null sink playing real music,
# and the recorder window on a virtual X server (Xvfb).
# Usage: bench/recorder_displays.sh [build-dir] [seconds-per-phase] [rounds]
# The build needs -DZVT_BUILD_BENCH=ON (this script configures that when it is missing).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
seconds=${2:-20}
rounds=${3:-3}
work=$(mktemp -d)
pulse=$work/pulse
cleanup() {
    [ -n "${player:-}" ] && kill "$player" 2>/dev/null || true
    "$here/../tests/pulse.sh" stop "$pulse" || true
    rm -rf "$work"
}
trap cleanup EXIT

if [ ! -x "$build/bin/zvt_recorder_displays_bench" ]; then
    cmake "$build" -DZVT_BUILD_BENCH=ON >/dev/null
    cmake --build "$build" --target zvt_recorder_displays_bench
fi
audio=${ZVT_BENCH_AUDIO:-$work/music.wav}
[ -f "$audio" ] || "$here/make-test-audio.sh" "$audio" 5 >/dev/null

"$here/../tests/pulse.sh" start "$pulse"
export PULSE_SERVER=unix:$pulse/native
# Music into the null sink for as long as the benchmark runs; the stations record its monitor.
(while true; do paplay --device=air "$audio" 2>/dev/null || exit 0; done) &
player=$!

if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1024x768x24" "$build/bin/zvt_recorder_displays_bench" "$seconds" "$rounds"
else
    echo "xvfb-run missing: measuring on the offscreen platform" >&2
    QT_QPA_PLATFORM=offscreen "$build/bin/zvt_recorder_displays_bench" "$seconds" "$rounds"
fi
