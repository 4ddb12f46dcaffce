#!/usr/bin/env bash
# Sets up if needed, builds and starts the desktop program, optionally on FOLDER.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target roriroz
exec build/release/roriroz "$@"
