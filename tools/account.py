#!/usr/bin/env python3
"""Prints a short account of an installer run a person can read, from its transcript (JSON Lines):
the windows it answered, the messages shown, and what it installed where."""
import json
import os
import re
import sys


STAGING = re.compile(r"^(?P<parent>.*)/\.(?P<name>[^/]+)\.tarvstub-staging/new$")


def expanded(archive):
    """Where an expanded archive's content ended up: an installation is expanded in its staging
    folder beside its place (PARENT/.NAME.tarvstub-staging/new) and then put in place as PARENT/NAME."""
    folder = os.path.dirname(archive)
    staged = STAGING.match(folder)
    if staged:
        return f"{staged['parent']}/{staged['name']} (expanded from {os.path.basename(archive)})"
    return f"expanded {os.path.basename(archive)} into {folder}"


def main(path):
    events = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            try:
                events.append(json.loads(line))
            except ValueError:
                events.append({"event": "unreadable", "text": line})

    titles = {}  # a window class -> the title it last showed
    showing = {}  # a window class -> the title it shows now, while it is on the screen
    shown, answered, messages, installed, problems = [], [], [], [], []
    exit_code = None
    for e in events:
        kind = e.get("event")
        if kind == "window":
            window, title = e.get("class", ""), e.get("title", "")
            titles[window] = title
            # One class serves several windows (the information window, the release notes and the
            # agreement share one): each showing counts, under the title it had.
            if not e.get("visible", True):
                showing.pop(window, None)
            elif showing.get(window) != title:
                showing[window] = title
                shown.append(f'{window} "{title}"' if title else window)
        elif kind == "hide":
            showing.pop(e.get("class", ""), None)
        elif kind == "robot":
            window = e.get("window", "")
            title = titles.get(window)
            name = f'{window} "{title}"' if title else window
            answered.append(f"{name}: {e.get('action', '')}")
        elif kind == "msgbox":
            messages.append(f"message: {e.get('text', '')}")
        elif kind == "question":
            messages.append(f"question: {e.get('text', '')}")
        elif kind == "folder-dialog":
            result = e.get("result") or "(cancelled)"
            messages.append(f"folder chooser \"{e.get('title', '')}\": {result}")
        elif kind == "launch":
            target = e.get("path", "")
            if e.get("kind") == "zip":
                installed.append(expanded(target))
            elif e.get("kind") == "missing":
                problems.append(f"could not start {target} (missing)")
            else:
                installed.append(f"started {target} ({e.get('kind', '')})")
        elif kind == "shell":
            installed.append(f"ran {e.get('command', '')} (status {e.get('status')})")
        elif kind == "permissions":
            installed.append(f"opened access to {e.get('path', '')} ({e.get('mode', '')})")
        elif kind == "url":
            messages.append(f"opened {e.get('url', '')}")
        elif kind in ("robot-error", "error", "exception", "unreadable"):
            problems.append(f"{kind}: {e.get('message', e.get('text', ''))}")
        elif kind == "exit":
            exit_code = e.get("code")

    def section(title, lines):
        print(f"{title}:")
        for line in lines or ["(none)"]:
            print(f"  {line}")

    section("Windows shown", shown)
    section("Windows answered", answered)
    section("Messages", messages)
    section("Installed", installed)
    if problems:
        section("Problems", problems)
    print(f"Exit code: {exit_code if exit_code is not None else '(not recorded)'}")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: account.py TRANSCRIPT.jsonl")
    main(sys.argv[1])
