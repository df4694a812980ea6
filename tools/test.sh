#!/usr/bin/env bash
# Builds everything from scratch and runs every test (under a virtual display for the window tests).
# A test runs once: a test that fails once is a fault to find, not a run to repeat.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
cd build
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" --timeout 600
