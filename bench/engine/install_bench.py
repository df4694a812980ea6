#!/usr/bin/env python3
"""A whole installation of a large payload against `cp` + `unzip` of the same archive, in one run; then
the same installation once more over the first one, against `cp` + `unzip` beside the installation and
two renames that put the new folder in place of the old one (which `rm -r` then removes).

For each it reports the wall time and the peak memory (largest resident set of any
process of the run). The installer runs with its tick clock sped up (TARVSTUB_TIME_SCALE), so its
designed progress time is all but removed and its wall time is the work beyond that time; the designed
time itself is printed for reference.

    bench/engine/install_bench.py --build build [--mib 512] [--scale 1000000] [--keep]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time


def hwm_mib(pid):
    """The peak resident set of a process's own memory (after its exec), in MiB; 0 when gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def run(argv, env=None, cwd=None):
    """Runs argv; answers (seconds, peak resident set in MiB of any process of the run, exit status).

    The peak is sampled from /proc (VmHWM of the process and its descendants) while it runs: the
    kernel's own figure for a child also counts the memory of the process that forked it."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    peak = 0.0
    while proc.poll() is None:
        for pid in descendants(proc.pid):
            peak = max(peak, hwm_mib(pid))
        time.sleep(0.02)
    seconds = time.monotonic() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed with {proc.returncode}: {err}")
    return seconds, peak, proc.returncode


def designed_ticks(size):
    # The installer's own estimate on a system that is not slow.
    d = (size // 3000000 + 1) * 30
    if size > 300000000:
        d = int(d / 4)
    elif size > 30000000:
        d = int(d / 2)
    return d


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--mib", type=int, default=512)
    ap.add_argument("--scale", type=float, default=1e6)
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_args()

    build = os.path.abspath(a.build)
    installer = os.path.join(build, "bin", "tarvstub")
    mkbundle = os.path.join(build, "bin", "tarvstub-mkbundle")
    for p in (installer, mkbundle):
        if not os.access(p, os.X_OK):
            sys.exit(f"missing {p}: build first")

    work = os.path.join(build, "bench-scratch", "engine-install")
    shutil.rmtree(work, ignore_errors=True)
    root, home, tmp = (os.path.join(work, n) for n in ("root", "home", "tmp"))
    for d in (os.path.join(root, "Applications"), os.path.join(root, "System"), home, tmp):
        os.makedirs(d)

    # The payload: one incompressible file in the product folder, zipped (stored, as zip does with
    # data it cannot shrink).
    product = os.path.join(work, "payload", "Product")
    os.makedirs(product)
    with open("/dev/urandom", "rb") as src, open(os.path.join(product, "data.bin"), "wb") as dst:
        left = a.mib * 1024 * 1024
        while left:
            chunk = src.read(min(left, 8 << 20))
            dst.write(chunk)
            left -= len(chunk)
    archive = os.path.join(work, "product.zip")
    subprocess.run(["zip", "-q", "-r", archive, "Product"], cwd=os.path.dirname(product), check=True)
    shutil.rmtree(os.path.dirname(product))
    size = os.path.getsize(archive)

    desc = os.path.join(work, "bundle.json")
    with open(desc, "w") as f:
        json.dump({"name": "Product Installer", "payload_zip": archive,
                   "fields": {"fTargetFolder": "Product", "fApplicationFolder": True}}, f)
    subprocess.run([mkbundle, desc, "--out", os.path.join(work, "bundles")], check=True, stdout=subprocess.DEVNULL)
    exe = os.path.join(work, "bundles", "Product Installer.app", "Contents", "MacOS")
    exe = os.path.join(exe, os.listdir(exe)[0])

    # Baseline: copy the archive beside its destination and expand it there.
    base = os.path.join(work, "baseline")
    os.makedirs(base)
    cp_s, cp_mib, _ = run(["cp", archive, os.path.join(base, "Product.zip")])
    unzip_s, unzip_mib, _ = run(["unzip", "-q", os.path.join(base, "Product.zip"), "-d", base])
    # Baseline of a replacement: the same again in a folder beside the installed one, then the old
    # folder renamed aside, the new one renamed into its place and the old one removed.
    stage = os.path.join(work, "baseline-stage")
    os.makedirs(stage)
    rcp_s, rcp_mib, _ = run(["cp", archive, os.path.join(stage, "Product.zip")])
    runzip_s, runzip_mib, _ = run(["unzip", "-q", os.path.join(stage, "Product.zip"), "-d", stage])
    start = time.monotonic()
    os.rename(os.path.join(base, "Product"), os.path.join(stage, "old"))
    os.rename(os.path.join(stage, "Product"), os.path.join(base, "Product"))
    swap_s = time.monotonic() - start
    rm_s, _, _ = run(["rm", "-r", stage])
    replace_base_s = rcp_s + runzip_s + swap_s + rm_s
    shutil.rmtree(base)

    robot = os.path.join(work, "robot.txt")
    with open(robot, "w") as f:
        f.write("TarvStubWindow: press InstallBtn\n")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "TMPDIR": tmp, "TARVSTUB_ROOT": root,
           "TARVSTUB_UI": "headless", "TARVSTUB_ROBOT": robot, "TARVSTUB_TIME_SCALE": str(a.scale),
           "TARVSTUB_CLIPBOARD": os.path.join(work, "clipboard.txt"),
           "TARVSTUB_TRANSCRIPT": os.path.join(work, "transcript.jsonl")}
    inst_s, inst_mib, _ = run([exe], env=env)
    installed = os.path.join(root, "Applications", "Product", "data.bin")
    if not os.path.isfile(installed) or os.path.getsize(installed) != a.mib * 1024 * 1024:
        sys.exit("the installation is incomplete; see " + env["TARVSTUB_TRANSCRIPT"])
    if os.path.exists(os.path.join(root, "Applications", "Product.zip")):
        sys.exit("the archive was left behind")

    # The same installation once more, over the one just made.
    re_s, re_mib, _ = run([exe], env=env)
    if not os.path.isfile(installed) or os.path.getsize(installed) != a.mib * 1024 * 1024:
        sys.exit("the replacement is incomplete; see " + env["TARVSTUB_TRANSCRIPT"])
    leftovers = [n for n in os.listdir(os.path.join(root, "Applications")) if n != "Product"]
    if leftovers:
        sys.exit(f"the replacement left {leftovers} beside the installation")

    ticks = designed_ticks(size)
    print(f"archive: {size} bytes ({a.mib} MiB of incompressible data)")
    print(f"designed progress time: {ticks} ticks = {ticks / 60:.1f} s (removed: time scale {a.scale:g})")
    print(f"cp + unzip:  {cp_s + unzip_s:7.2f} s wall (cp {cp_s:.2f}, unzip {unzip_s:.2f}); "
          f"peak {max(cp_mib, unzip_mib):.1f} MiB")
    print(f"installer:   {inst_s:7.2f} s wall beyond the designed time; peak {inst_mib:.1f} MiB "
          f"(any process of the run)")
    print(f"ratio:       {inst_s / (cp_s + unzip_s):.2f} x")
    print(f"replace baseline: {replace_base_s:7.2f} s wall (cp {rcp_s:.2f}, unzip {runzip_s:.2f}, "
          f"renames {swap_s:.3f}, rm -r {rm_s:.2f}); peak {max(rcp_mib, runzip_mib):.1f} MiB")
    print(f"replacement: {re_s:7.2f} s wall beyond the designed time; peak {re_mib:.1f} MiB")
    print(f"replace ratio: {re_s / replace_base_s:.2f} x")
    if not a.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
