#!/usr/bin/env bash
# Makes the README's pictures: docs/recorder.png (the recorder recording two stations, its
# spectrum display live) and docs/player.png (the player playing a segment that the recorder
# made). Runs the real programs on a virtual X server (Xvfb) with a private PulseAudio whose
# null sink plays real music, clicks their buttons with xdotool and captures each window with
# ImageMagick's import.
# Usage: scripts/screenshots.sh [build-dir]   (the programs must be built)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

# This script's own tools (not needed by the build or the tests).
need=()
for p in xvfb xauth imagemagick xdotool pulseaudio pulseaudio-utils sox; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "screenshots: please install ${need[*]}" >&2
        exit 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
for program in ZarvoVesmoraTandorel ZarvoVesmoraTandorelPlayer zvt; do
    [ -x "$build/bin/$program" ] || { echo "screenshots: build $program first" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    "$root/tests/pulse.sh" stop "$work/pulse" || true
    rm -rf "$work"
}
trap cleanup EXIT

# A virtual screen on the first free display number.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xsetroot -solid '#3b4252' 2>/dev/null || true

"$root/tests/pulse.sh" start "$work/pulse"
export PULSE_SERVER=unix:$work/pulse/native
"$root/bench/make-test-audio.sh" "$work/music.wav" 3 >/dev/null
(while true; do paplay --device=air "$work/music.wav" 2>/dev/null || exit 0; done) &
pids+=($!)

window_of() {  # window_of TITLE: waits for the top-level window with that exact title
    local id
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    echo "screenshots: no window \"$1\"" >&2
    return 1
}

click() {  # click WINDOW X Y (window coordinates)
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.3
}

write_cfg() {  # write_cfg HOME: two stations recording both channels of the null sink's monitor
    mkdir -p "$1/Audios/Emissora1" "$1/Audios/Emissora2"
    printf '[Gravacao]\nFormato=4\n[Geral]\nAutoGravar=N\nMB Livres=100\nDiasRec=30\nTempoRec=10\nPrioridade=N\nEmissoras=2\n[System]\niIdioma=-1\n[Emissoras]\nR1=Rádio Zarvo FM 99,9\nR2=Vesmora AM 1230\n[Local]\nR1=%s\nR2=%s\n[Placa]\nR1=0\nR2=0\n[Controle]\nR1=0\nR2=0\n[Canal]\nR1=2\nR2=2\n[Copia]\nR1=N\nR2=N\n' \
        "$1/Audios/Emissora1" "$1/Audios/Emissora2" >"$1/cfg.ini"
}

# The recorder: record, show the spectrum, let the read-outs run for a few seconds.
write_cfg "$work/recorder"
ZVT_HOME=$work/recorder "$build/bin/ZarvoVesmoraTandorel" >"$work/recorder.log" 2>&1 &
recorder=$!
pids+=("$recorder")
rec=$(window_of "Zarvo Vesmora Tandorel 2019")
sleep 1.5
click "$rec" 348 116            # BGravar
click "$rec" 297 25             # BEqualizador: needle meters
click "$rec" 297 25             # BEqualizador: spectrum
sleep 5
mkdir -p "$root/docs"
import -window "$rec" "$root/docs/recorder.png"
click "$rec" 348 116            # BStop
kill -TERM "$recorder"
wait "$recorder" || true

# The player: a segment of today from midnight made by the recorder engine, played from 00:00.
write_cfg "$work/player"
ZVT_HOME=$work/player "$build/bin/zvt" record --input "$work/music.wav" \
    --clock-start "$(date +%Y-%m-%d) 00:00:00" >/dev/null
ZVT_HOME=$work/player "$build/bin/ZarvoVesmoraTandorelPlayer" >"$work/player.log" 2>&1 &
player=$!
pids+=("$player")
play=$(window_of "Zarvo Vesmora Tandorel \\(Player\\) 2019")
sleep 1.5
click "$play" 128 462           # BPlay
sleep 6
import -window "$play" "$root/docs/player.png"
kill -TERM "$player"
echo "screenshots: docs/recorder.png docs/player.png"
