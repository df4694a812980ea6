#!/usr/bin/env bash
# Builds everything from scratch and runs every test (under a virtual display for the window tests).
# A test that fails is run once more: the window tests share one display with the rest of a loaded
# machine, and one of them has been seen to miss its window there once; a second failure is real.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
cd build
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" --timeout 600 --repeat until-pass:2
