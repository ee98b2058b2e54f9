#!/usr/bin/env bash
# Starts or stops a private PulseAudio daemon for the tests: its own runtime folder, a null
# sink "air" at 44,100 Hz whose monitor is the capture source "Monitor of Null Output".
set -euo pipefail
cmd=$1
dir=$2
export XDG_RUNTIME_DIR=$dir
export PULSE_RUNTIME_PATH=$dir
export HOME=$dir
case $cmd in
start)
    mkdir -p "$dir"
    chmod 700 "$dir"
    pulseaudio --kill >/dev/null 2>&1 || true
    pulseaudio --daemonize=yes --exit-idle-time=-1 --system=false -n --disable-shm=yes \
        --load="module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
        --load="module-null-sink sink_name=air rate=44100" \
        --log-target=file:"$dir/pulse.log"
    for _ in $(seq 50); do
        if PULSE_SERVER=unix:$dir/native pactl info >/dev/null 2>&1; then
            PULSE_SERVER=unix:$dir/native pactl set-default-sink air
            exit 0
        fi
        sleep 0.1
    done
    echo "PulseAudio did not start; see $dir/pulse.log" >&2
    exit 1
    ;;
stop)
    PULSE_SERVER=unix:$dir/native pactl exit >/dev/null 2>&1 || pulseaudio --kill >/dev/null 2>&1 || true
    ;;
esac
