#!/usr/bin/env bash
# CPU seconds of `zvt record --input` for one hour of real audio against the `lame` command line
# at the same bit rate (64 kbps CBR, the default format) and quality (-q 3) on the same PCM,
# both measured in this run. Prints both figures and the ratio (goal: at most 1.05).
# Usage: bench/encode_cpu.sh [build-dir] [minutes]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
minutes=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
audio=${ZVT_BENCH_AUDIO:-$work/hour.wav}
[ -f "$audio" ] || "$here/make-test-audio.sh" "$audio" "$minutes" >/dev/null

cpu() {  # user+system CPU seconds of a command
    /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
        cat "$work/err" >&2
        exit 1
    }
    awk '{printf "%.2f", $1 + $2}' "$work/time"
}

mkdir -p "$work/home"
ZVT_HOME=$work/home "$build/bin/zvt" record --input "$audio" --clock-start "2026-12-09 10:00:00" \
    >/dev/null 2>&1 || true  # first run writes the default cfg.ini; warm the page cache
rm -f "$work"/home/Audios/*/*.mp3
zvt=$(ZVT_HOME=$work/home cpu "$build/bin/zvt" record --input "$audio" \
    --clock-start "2026-12-09 10:00:00")
# The same job as the recorder: MPEG-1 at 44.1 kHz (lame would resample 64 kbps to 24 kHz),
# plain stereo, no ReplayGain analysis (the library does none).
lame=$(cpu lame --quiet -b 64 --cbr -q 3 --resample 44.1 -m s --noreplaygain "$audio" "$work/lame.mp3")
ratio=$(awk -v a="$zvt" -v b="$lame" 'BEGIN{printf "%.3f", a / b}')
echo "audio: $(soxi -D "$audio") s"
echo "zvt record --input: $zvt CPU s"
echo "lame (same settings):  $lame CPU s"
echo "ratio zvt/lame:     $ratio (goal <= 1.05)"
