#!/usr/bin/env bash
# Two stations from one hour of real audio in file mode against one station: wall time as a
# ratio (goal: at most 1.2 on two cores), and CPU per station-hour against the `lame` command
# line doing the same job (goal: at most 1.05). All measured in this run.
# Usage: bench/two_stations.sh [build-dir] [minutes]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
minutes=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
audio=${ZVT_BENCH_AUDIO:-$work/hour.wav}
[ -f "$audio" ] || "$here/make-test-audio.sh" "$audio" "$minutes" >/dev/null
cat "$audio" >/dev/null  # into the page cache

run() {  # run NAME STATIONS: prints "wall cpu"
    local home=$work/$1
    mkdir -p "$home/R1" "$home/R2"
    printf '[Gravacao]\nFormato=4\n[Geral]\nAutoGravar=N\nMB Livres=0\nDiasRec=30\nTempoRec=10\nPrioridade=N\nEmissoras=%s\n[Local]\nR1=%s\nR2=%s\n[Placa]\nR1=0\nR2=0\n[Controle]\nR1=0\nR2=0\n[Canal]\nR1=0\nR2=1\n' \
        "$2" "$home/R1" "$home/R2" >"$home/cfg.ini"
    ZVT_HOME=$home /usr/bin/time -f "%e %U %S" -o "$work/$1.time" "$build/bin/zvt" record \
        --input "$audio" --clock-start "2026-12-09 10:00:00" >/dev/null 2>"$work/$1.err" || {
        cat "$work/$1.err" >&2
        exit 1
    }
    awk '{printf "%.2f %.2f\n", $1, $2 + $3}' "$work/$1.time"
}

read -r wall1 cpu1 < <(run one 1)
read -r wall2 cpu2 < <(run two 2)
/usr/bin/time -f "%U %S" -o "$work/lame.time" lame --quiet -b 64 --cbr -q 3 --resample 44.1 \
    -m s --noreplaygain "$audio" "$work/lame.mp3"
lame=$(awk '{printf "%.2f", $1 + $2}' "$work/lame.time")
echo "audio: $(soxi -D "$audio") s, $(nproc) cores"
echo "one station:  wall $wall1 s, CPU $cpu1 s"
echo "two stations: wall $wall2 s, CPU $cpu2 s"
echo "lame, one encode of the same PCM: CPU $lame s"
awk -v a="$wall2" -v b="$wall1" 'BEGIN{printf "wall ratio two/one: %.3f (goal <= 1.2)\n", a / b}'
awk -v a="$cpu2" -v b="$lame" 'BEGIN{printf "CPU per station-hour / lame: %.3f (goal <= 1.05)\n", a / 2 / b}'
