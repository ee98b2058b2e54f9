#!/usr/bin/env bash
# Makes OUT.wav: about MINUTES minutes of real music (Debian's CC-licensed Wesnoth soundtrack)
# at 44,100 Hz, 16-bit stereo, with a spoken station announcement between tracks.
# Needs the packages wesnoth-1.16-music, espeak-ng and sox (installed here when missing).
set -euo pipefail
out=$1
minutes=${2:-60}
need=()
for p in wesnoth-1.16-music espeak-ng sox libsox-fmt-all; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
espeak-ng -v pt-br -w "$work/id.wav" "Você está ouvindo a Rádio Zarvo, noventa e nove ponto nove."
sox "$work/id.wav" -r 44100 -c 2 -b 16 "$work/id44.wav"
parts=()
total=0
i=0
while [ "$total" -lt $((minutes * 60)) ]; do
    for track in /usr/share/games/wesnoth/1.16/data/core/music/*.ogg; do
        sox "$track" -r 44100 -c 2 -b 16 "$work/t$i.wav"
        parts+=("$work/t$i.wav" "$work/id44.wav")
        len=$(soxi -D "$work/t$i.wav")
        total=$((total + ${len%.*} + 4))
        i=$((i + 1))
        [ "$total" -ge $((minutes * 60)) ] && break
    done
done
sox "${parts[@]}" "$work/all.wav"
sox "$work/all.wav" "$out" trim 0 $((minutes * 60))
echo "$out: $(soxi -D "$out") s"
