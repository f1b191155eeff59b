#!/usr/bin/env bash
# Sets up the machine, builds the programs and starts analyzerctl.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TESTS=OFF -DKV_BENCH=OFF
cmake --build build
exec build/bin/analyzerctl "$@"
