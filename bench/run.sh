#!/usr/bin/env bash
# Measures every performance goal on a Release build of its own: installs what the builds and the
# references need (bsdtar for the split setup's row), builds, and runs bench/run_all.py with the
# arguments given (for example --runs 7 --only install split).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh libarchive-tools
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j"$(nproc)"
exec python3 bench/run_all.py --build build-release "$@"
