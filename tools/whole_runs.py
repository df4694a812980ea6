#!/usr/bin/env python3
"""Runs every test program of a build once as a whole, its cases in shuffled order, through ctest.

ctest runs each case in a process of its own, which hides a case that depends on what an earlier case
of the same program left behind (a signal disposition, an environment variable, a process attribute).
One run of each program with all its cases in one process, in an order that differs from run to run,
shows such a dependence. The programs are those of ctest's own list, so every test program registered
in the build takes part.

As root with --user, the programs run as that unprivileged user (made when missing), so that the
cases which only make sense for a user who is not the superuser run in CI as well: the build folder is
handed to the user for the run and given back afterwards, and folders above it that shut other users
out let them pass (search only) for the run alone.

    whole_runs.py BUILD [--user NAME] [-j N] [--seed N] [--timeout SECONDS]

Ends with ctest's summary and its exit status.
"""
import argparse
import json
import os
import pwd
import random
import shutil
import stat
import subprocess
import sys
import tempfile


def cmake_quote(text, keep_lists=False):
    """A CMake argument; with keep_lists its semicolons still separate list items."""
    text = text.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$")
    return '"' + (text if keep_lists else text.replace(";", "\\;")) + '"'


# Per-case properties that a whole run of the program keeps (the union over its cases): a shared
# resource such as the display stays locked, a serial run stays serial.
LIST_PROPERTIES = ("LABELS", "RESOURCE_LOCK", "ENVIRONMENT")


def programs(build):
    """Each test program once with its working folder and labels, in ctest's order."""
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True, capture_output=True, text=True)
    found = {}
    for test in json.loads(listing.stdout)["tests"]:
        command = test.get("command") or []
        if not command:
            continue
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        if "script" in properties.get("LABELS", []):
            continue  # a check run by a script, not a GoogleTest program
        entry = found.setdefault(command[0], {"dir": properties.get("WORKING_DIRECTORY", build), "serial": False,
                                              "processors": 1, **{name: [] for name in LIST_PROPERTIES}})
        for name in LIST_PROPERTIES:
            for value in properties.get(name, []):
                if value not in entry[name]:
                    entry[name].append(value)
        entry["serial"] = entry["serial"] or bool(properties.get("RUN_SERIAL", False))
        entry["processors"] = max(entry["processors"], int(properties.get("PROCESSORS", 1)))
    return found


def ensure_user(name):
    try:
        return pwd.getpwnam(name)
    except KeyError:
        pass
    # Another run may make the same user at the same moment; what counts is that it exists afterwards.
    subprocess.run(["useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
                    "--shell", "/usr/sbin/nologin", name], check=False)
    try:
        return pwd.getpwnam(name)
    except KeyError:
        sys.exit(f"whole_runs: there is no user {name} and useradd could not make one")


def give_passage(folder):
    """Lets everyone pass through the folders above `folder` (search only, no listing) for the run.
    Answers the folders changed with their former modes, for take_passage_back."""
    changed = []
    here = os.path.dirname(os.path.abspath(folder))
    while True:
        mode = os.stat(here).st_mode
        if not mode & stat.S_IXOTH:
            print(f"whole_runs: letting other users pass through {here} for the run", flush=True)
            os.chmod(here, stat.S_IMODE(mode) | stat.S_IXOTH)
            changed.append((here, stat.S_IMODE(mode)))
        parent = os.path.dirname(here)
        if parent == here:
            break
        here = parent
    return changed


def take_passage_back(changed):
    for folder, mode in changed:
        try:
            os.chmod(folder, mode)
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("--user", help="as root: run the programs as this unprivileged user")
    parser.add_argument("-j", "--jobs", type=int, default=4)
    parser.add_argument("--seed", type=int, help="the shuffle's seed (default: a new one, printed)")
    parser.add_argument("--timeout", type=int, default=1200, help="per program, in seconds")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    seed = args.seed if args.seed is not None else random.randint(1, 99999)
    found = programs(build)
    if not found:
        print("whole_runs: ctest lists no test programs", file=sys.stderr)
        return 1

    prefix = []
    owner = None
    passage = []
    work = tempfile.mkdtemp(prefix="whole-runs-")
    if args.user and os.geteuid() == 0:
        user = ensure_user(args.user)
        build_stat = os.stat(build)
        owner = (build_stat.st_uid, build_stat.st_gid)
        passage = give_passage(build)
        # The tests write their scratch folders inside the build folder.
        subprocess.run(["chown", "-R", f"{user.pw_uid}:{user.pw_gid}", build], check=False)
        os.chown(work, user.pw_uid, user.pw_gid)
        env = [f"HOME={work}", f"USER={user.pw_name}", f"LOGNAME={user.pw_name}"]
        # The display's key belongs to root; the user gets a copy of its own.
        if os.environ.get("XAUTHORITY") and os.path.exists(os.environ["XAUTHORITY"]):
            key = os.path.join(work, "Xauthority")
            shutil.copyfile(os.environ["XAUTHORITY"], key)
            os.chown(key, user.pw_uid, user.pw_gid)
            env.append(f"XAUTHORITY={key}")
        prefix = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--init-groups", "--",
                  "env"] + env
        print(f"whole_runs: as {user.pw_name} (uid {user.pw_uid})", flush=True)

    suite = os.path.join(build, "whole-runs")
    os.makedirs(suite, exist_ok=True)
    lines = ["# Made by tools/whole_runs.py: each test program once as a whole, its cases shuffled.\n"]
    for program, entry in found.items():
        name = "whole." + os.path.basename(program)
        command = prefix + [program, "--gtest_shuffle", f"--gtest_random_seed={seed}"]
        lines.append(f"add_test({name} {' '.join(cmake_quote(c) for c in command)})\n")
        properties = {"WORKING_DIRECTORY": cmake_quote(entry["dir"]), "TIMEOUT": str(args.timeout),
                      "PROCESSORS": str(entry["processors"]), "RUN_SERIAL": "ON" if entry["serial"] else "OFF",
                      "LABELS": cmake_quote(";".join(["whole"] + entry["LABELS"]), keep_lists=True)}
        for list_name in ("RESOURCE_LOCK", "ENVIRONMENT"):
            if entry[list_name]:
                properties[list_name] = cmake_quote(";".join(entry[list_name]), keep_lists=True)
        lines.append(f"set_tests_properties({name} PROPERTIES "
                     + " ".join(f"{key} {value}" for key, value in properties.items()) + ")\n")
    with open(os.path.join(suite, "CTestTestfile.cmake"), "w") as out:
        out.writelines(lines)

    print(f"whole_runs: {len(found)} programs, shuffle seed {seed}", flush=True)
    try:
        return subprocess.run(["ctest", "--test-dir", suite, "--output-on-failure", "-j", str(args.jobs)]).returncode
    finally:
        if owner is not None:
            # Quietly: ctest's summary stays the last thing written.
            subprocess.run(["chown", "-R", f"--from={user.pw_uid}:{user.pw_gid}", f"{owner[0]}:{owner[1]}", build],
                           check=False, capture_output=True)
        take_passage_back(passage)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
