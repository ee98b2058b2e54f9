#!/usr/bin/env bash
# Builds the programs and starts the recorder from build/bin (cfg.ini and the station folders
# are created beside it on the first start).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
exec build/bin/ZarvoVesmoraTandorel "$@"
