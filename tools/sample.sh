#!/usr/bin/env bash
# Installs what the build needs, builds tarvstub, makes the sample installer bundle in a new
# temporary folder and runs it against a stand-in system root there. Without a display a robot
# presses Install and accepts the licence; with one ($DISPLAY set) the windows are real. The run ends
# with an account read from its transcript (tools/account.py): windows, messages, what went where.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"

bash tools/deps.sh
cmake -S . -B build
cmake --build build -j"$(nproc)"

work="$(mktemp -d "${TMPDIR:-/tmp}/tarvstub-sample.XXXXXX")"
root="$work/root"
mkdir -p "$root/Applications" "$root/System" "$work/tmp"
bundle="$(build/bin/tarvstub-mkbundle tools/sample/sample.json --out "$work/media")"
executable="$bundle/Contents/MacOS/tarvstub"

export TARVSTUB_ROOT="$root"
export TARVSTUB_TRANSCRIPT="$work/transcript.jsonl"
export TMPDIR="$work/tmp"
if [ -n "${DISPLAY:-}" ]; then
  export TARVSTUB_UI=wx
  unset TARVSTUB_ROBOT
  echo "Running $bundle with real windows."
else
  export TARVSTUB_UI=headless
  export TARVSTUB_ROBOT="$repo/tools/sample/robot.txt"
  echo "Running $bundle without a display; the robot answers from $TARVSTUB_ROBOT."
fi

status=0
"$executable" || status=$?

echo
echo "Installer exit status: $status"
echo "Transcript: $TARVSTUB_TRANSCRIPT"
if [ -f "$TARVSTUB_TRANSCRIPT" ]; then
  echo
  python3 "$repo/tools/account.py" "$TARVSTUB_TRANSCRIPT" || true
  echo
fi
echo "Installed into $root/Applications:"
if [ -n "$(ls -A "$root/Applications")" ]; then
  (cd "$root/Applications" && find . -mindepth 1 | LC_ALL=C sort | sed 's|^\./|  |')
else
  echo "  (nothing)"
fi
exit "$status"
