#!/usr/bin/env bash
# Builds everything from scratch and runs every test (under a virtual display for the window tests).
# A test runs once: a test that fails once is a fault to find, not a run to repeat.
# First each test program runs once as a whole, its cases in a shuffled order, so that a case that
# depends on what another left in the process fails (tools/whole_runs.py); as root, these runs are
# made by an unprivileged user, so that the cases for an ordinary user run as well. Then every case
# runs in a process of its own as the caller. The first run that fails ends the script, with its
# ctest summary as the last lines.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
display=(xvfb-run -a -s "-screen 0 1280x1024x24")
user=()
[ "$(id -u)" -ne 0 ] || user=(--user tarvstub-test)
"${display[@]}" python3 tools/whole_runs.py build "${user[@]}" -j"$(nproc)"
cd build
"${display[@]}" ctest --output-on-failure -j"$(nproc)" --timeout 600
