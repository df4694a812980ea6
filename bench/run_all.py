#!/usr/bin/env python3
"""Every performance goal of the installer, each measured against its reference in the same run.

    python3 bench/run_all.py --build build-release [--runs 5] [--only NAME ...] [--keep]

Rows (NAME in brackets):
  [install]  install a 128 MiB incompressible payload    vs  cp of the archive + unzip + rm of it
  [replace]  replace an installation of 3,000 small files vs  rm -r + cp + unzip + rm
  [ditto]    ditto -ck of 5,000 small files               vs  zip -r
  [bundle]   the bundle tool on a payload of 3,000 small files (zipped, scrambled, with the stub)
                                                          vs  ditto -ck of the same folder
  [start]    headless start to Quit                       vs  /bin/true
  [startcpp] headless start to Quit                       vs  a trivial C++ program (bench_trivial)
  [split]    the copy a split setup starts: join 3 pieces, restore and install a 3 x 128 MiB
             incompressible payload                      vs  cat of the pieces + bsdtar -x
  [memory]   peak memory of a headless installation (the [install] and [replace] runs)

Each pair runs alternately (reference, subject, then subject, reference, ...) after one warm-up round
that is not counted; a row's figure is the ratio of the two medians. Every command runs through
bench_measure (bench/common), which gives its wall time and the peak resident set of its whole
process tree. The installer runs headless with its tick clock sped up (TARVSTUB_TIME_SCALE), so its
designed progress time is all but removed. Use a Release build:

    cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release && cmake --build build-release -j8

[bundle] on the development host (Release, 7 runs a side, load 8 on 8 cores): 2.54x (0.522 s against
0.205 s) while the bundle tool let the allocator hand the compression state of every entry back to
the system (1,825 brk calls a run); 1.01x (0.226 s against 0.224 s, 9 brk calls) with the heap kept
for the run as ditto keeps it.

[split] needs bsdtar (Debian: libarchive-tools). Its figures on the development host (RelWithDebInfo,
7 runs a side): 1.79x (1.561 s against 0.874 s) while the pieces were joined, then the archive read and
written again to restore it and renamed over itself; 1.13x (0.921 s against 0.813 s) with the join
and the restore in one pass.

This is a benchmark, not a test: it asserts no time. It fails only when a run fails or an
installation is incomplete.
"""
import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys

ROWS = ("install", "replace", "ditto", "bundle", "start", "startcpp", "split", "memory")
GOALS = {"install": 1.1, "replace": 1.3, "ditto": 0.9, "bundle": 1.3, "start": 4.0, "startcpp": 1.5, "split": 1.25,
         "memory": 12.0}


class Bench:
    def __init__(self, build, work, scale):
        self.build = build
        self.work = work
        self.scale = scale
        self.bin = os.path.join(build, "bin")
        self.measure = self.tool("bench_measure")
        self.mkbundle = self.tool("tarvstub-mkbundle")
        self.ditto = self.tool("ditto")
        self.tool("tarvstub")
        self.result = os.path.join(work, "measure.txt")
        self.count = 0

    def tool(self, name):
        path = os.path.join(self.bin, name)
        if not os.access(path, os.X_OK):
            sys.exit(f"missing {path}: build the Release tree first (see --help)")
        return path

    def run(self, argv, env=None, cwd=None):
        """Runs argv through bench_measure; answers (seconds, peak MiB of its process tree)."""
        proc = subprocess.run([self.measure, self.result] + argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        if proc.returncode != 0:
            sys.exit(f"bench_measure failed: {proc.stderr.decode(errors='replace')}")
        with open(self.result) as f:
            seconds, rss, status = f.read().split()
        if int(status) != 0:
            sys.exit(f"{' '.join(argv)} failed with status {status}: {proc.stderr.decode(errors='replace')}")
        return float(seconds), int(rss) / 1024.0

    def steps(self, commands):
        """Runs commands one after the other (each (argv, cwd)); answers the summed time and the
        largest peak."""
        total, peak = 0.0, 0.0
        for argv, cwd in commands:
            s, m = self.run(argv, cwd=cwd)
            total += s
            peak = max(peak, m)
        return total, peak

    # ------------------------------------------------------------------ installer sandboxes
    def sandbox(self, name):
        """A stand-in root, home and temporary folder for installer runs."""
        box = os.path.join(self.work, name)
        for d in ("root/Applications", "root/System", "home", "tmp"):
            os.makedirs(os.path.join(box, d), exist_ok=True)
        return box

    def bundle(self, name, archive, folder, box):
        desc = os.path.join(box, "bundle.json")
        fields = {"fTargetFolder": folder, "fApplicationFolder": True}
        with open(desc, "w") as f:
            json.dump({"name": name, "payload_zip": archive, "fields": fields}, f)
        subprocess.run([self.mkbundle, desc, "--out", os.path.join(box, "bundles")], check=True,
                       stdout=subprocess.DEVNULL)
        macos = os.path.join(box, "bundles", name + ".app", "Contents", "MacOS")
        return os.path.join(macos, "tarvstub")

    def installer_env(self, box, robot_lines):
        robot = os.path.join(box, "robot.txt")
        with open(robot, "w") as f:
            f.write("".join(line + "\n" for line in robot_lines))
        transcript = os.path.join(box, "transcript.jsonl")
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.path.join(box, "home"),
                "TMPDIR": os.path.join(box, "tmp"), "TARVSTUB_ROOT": os.path.join(box, "root"),
                "TARVSTUB_UI": "headless", "TARVSTUB_ROBOT": robot, "TARVSTUB_TIME_SCALE": str(self.scale),
                "TARVSTUB_CLIPBOARD": os.path.join(box, "clipboard.txt"), "TARVSTUB_TRANSCRIPT": transcript}

    def install(self, exe, env):
        # The transcript of the last run only, for a look when something goes wrong.
        try:
            os.remove(env["TARVSTUB_TRANSCRIPT"])
        except FileNotFoundError:
            pass
        return self.run([exe], env=env)


# ---------------------------------------------------------------------- payloads
def write_random(path, size, rng):
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 8 << 20)
            f.write(rng.randbytes(n))
            left -= n


def small_tree(top, count, rng):
    """count small files (100 bytes to 4 KiB of compressible text) in folders of 100."""
    words = [b"alpha", b"beta", b"gamma", b"delta", b"install", b"bundle", b"folder", b"payload", b"\n"]
    for i in range(count):
        d = os.path.join(top, f"group{i // 100:03d}")
        os.makedirs(d, exist_ok=True)
        size = rng.randint(100, 4096)
        text = b" ".join(rng.choice(words) for _ in range(size // 5))[:size]
        with open(os.path.join(d, f"item{i:05d}.txt"), "wb") as f:
            f.write(text)


def zip_folder(folder, archive):
    parent, name = os.path.split(folder)
    subprocess.run(["zip", "-q", "-r", archive, name], cwd=parent, check=True)


def count_files(top):
    return sum(len(files) for _, _, files in os.walk(top))


# ---------------------------------------------------------------------- rows
def alternate(runs, reference, subject):
    """Runs the pair alternately after one warm-up round; answers the lists of (seconds, MiB)."""
    reference()
    subject()
    refs, subs = [], []
    for i in range(runs):
        if i % 2 == 0:
            refs.append(reference())
            subs.append(subject())
        else:
            subs.append(subject())
            refs.append(reference())
    return refs, subs


def fresh_install(b, exe, env, apps, size):
    """Installs "Product" (its data.bin of `size` bytes) where none is; answers the run's figures."""
    shutil.rmtree(os.path.join(apps, "Product"), ignore_errors=True)
    r = b.install(exe, env)
    data = os.path.join(apps, "Product", "data.bin")
    if not os.path.isfile(data) or os.path.getsize(data) != size:
        sys.exit("the installation is incomplete; see " + env["TARVSTUB_TRANSCRIPT"])
    if os.path.exists(os.path.join(apps, "Product.zip")):
        sys.exit("the archive was left behind")
    return r


def row_install(b, a, rng):
    box = b.sandbox("install")
    product = os.path.join(box, "payload", "Product")
    os.makedirs(product, exist_ok=True)
    size = a.mib * 1024 * 1024
    write_random(os.path.join(product, "data.bin"), size, rng)
    archive = os.path.join(box, "product.zip")
    zip_folder(product, archive)
    shutil.rmtree(os.path.dirname(product))
    exe = b.bundle("Product Installer", archive, "Product", box)
    env = b.installer_env(box, ["TarvStubWindow: press InstallBtn"])
    apps = os.path.join(box, "root", "Applications")
    base = os.path.join(box, "baseline")

    def reference():
        shutil.rmtree(base, ignore_errors=True)
        os.makedirs(base)
        zip_copy = os.path.join(base, "Product.zip")
        return b.steps([(["cp", archive, zip_copy], None), (["unzip", "-q", zip_copy, "-d", base], None),
                        (["rm", zip_copy], None)])

    return alternate(a.runs, reference, lambda: fresh_install(b, exe, env, apps, size))


def row_replace(b, a, rng):
    box = b.sandbox("replace")
    product = os.path.join(box, "payload", "Product")
    small_tree(product, 3000, rng)
    archive = os.path.join(box, "product.zip")
    zip_folder(product, archive)
    shutil.rmtree(os.path.dirname(product))
    exe = b.bundle("Product Installer", archive, "Product", box)
    env = b.installer_env(box, ["TarvStubWindow: press InstallBtn"])
    installed = os.path.join(box, "root", "Applications", "Product")
    base = os.path.join(box, "baseline")
    os.makedirs(base)
    subprocess.run(["unzip", "-q", archive, "-d", base], check=True)

    def reference():
        zip_copy = os.path.join(base, "Product.zip")
        return b.steps([(["rm", "-r", os.path.join(base, "Product")], None), (["cp", archive, zip_copy], None),
                        (["unzip", "-q", zip_copy, "-d", base], None), (["rm", zip_copy], None)])

    def subject():
        # Every run replaces the installation the run before left (the first one the warm-up's).
        r = b.install(exe, env)
        if not os.path.isdir(installed) or count_files(installed) != 3000:
            sys.exit("the installation is incomplete; see " + env["TARVSTUB_TRANSCRIPT"])
        return r

    b.install(exe, env)  # the installation the first counted run replaces
    return alternate(a.runs, reference, subject)


def row_ditto(b, a, rng):
    box = os.path.join(b.work, "ditto")
    source = os.path.join(box, "Source")
    small_tree(source, 5000, rng)
    out_zip = os.path.join(box, "zip.zip")
    out_ditto = os.path.join(box, "ditto.zip")

    def reference():
        if os.path.exists(out_zip):
            os.remove(out_zip)  # zip -r would update an existing archive
        return b.run(["zip", "-q", "-r", out_zip, "."], cwd=source)

    def subject():
        if os.path.exists(out_ditto):
            os.remove(out_ditto)
        return b.run([b.ditto, "-ck", source, out_ditto])

    return alternate(a.runs, reference, subject)


def row_bundle(b, a, rng):
    """What the whole-installer tests pay for each bundle they make from a folder: the payload zipped
    and scrambled on its way into the bundle, beside the stub and its window module."""
    box = os.path.join(b.work, "bundle")
    product = os.path.join(box, "payload", "Product")
    small_tree(product, 3000, rng)
    desc = os.path.join(box, "bundle.json")
    with open(desc, "w") as f:
        json.dump({"name": "Product Installer", "payload": product,
                   "fields": {"fTargetFolder": "Product", "fApplicationFolder": True}}, f)
    bundles = os.path.join(box, "bundles")
    out_ditto = os.path.join(box, "ditto.zip")

    def reference():
        if os.path.exists(out_ditto):
            os.remove(out_ditto)
        return b.run([b.ditto, "-ck", product, out_ditto])

    def subject():
        # The tool replaces the bundle an earlier run wrote.
        return b.run([b.mkbundle, desc, "--out", bundles])

    return alternate(a.runs, reference, subject)


def row_start(b, a, rng, reference=("/bin/true",), name="start"):
    box = b.sandbox(name)
    product = os.path.join(box, "payload", "Product")
    os.makedirs(product, exist_ok=True)
    with open(os.path.join(product, "readme.txt"), "w") as f:
        f.write("hello\n")
    archive = os.path.join(box, "product.zip")
    zip_folder(product, archive)
    exe = b.bundle("Product Installer", archive, "Product", box)
    env = b.installer_env(box, ["TarvStubWindow: press QuitBtn"])
    runs = a.runs * 4  # short runs: more of them
    return alternate(runs, lambda: b.run(list(reference)), lambda: b.install(exe, env))


def row_startcpp(b, a, rng):
    return row_start(b, a, rng, reference=(b.tool("bench_trivial"),), name="startcpp")


def row_split(b, a, rng):
    """The copy that the first instance of a split setup starts, as that instance leaves it: its
    bundle with "Data#1" in a numbered folder of the private temporary folder (with the copy's
    marker), the further pieces beside it and their folder on the clipboard. It joins the pieces,
    restores the archive and installs; the reference joins the pieces of the plain archive with cat
    and expands the result with bsdtar."""
    bsdtar = shutil.which("bsdtar")
    if not bsdtar:
        sys.exit("[split] needs bsdtar (Debian: apt-get install libarchive-tools)")
    box = b.sandbox("split")
    product = os.path.join(box, "payload", "Product")
    os.makedirs(product, exist_ok=True)
    size = 3 * a.mib * 1024 * 1024
    write_random(os.path.join(product, "data.bin"), size, rng)
    archive = os.path.join(box, "product.zip")
    zip_folder(product, archive)
    shutil.rmtree(os.path.dirname(product))
    numbered = os.path.join(box, "tmp", f"tarvstub-{os.getuid()}", "4242")
    os.makedirs(numbered, mode=0o700)
    os.chmod(os.path.dirname(numbered), 0o700)
    open(os.path.join(numbered, ".tarvstub-split-copy"), "w").close()
    desc = os.path.join(box, "bundle.json")
    with open(desc, "w") as f:
        json.dump({"name": "Product Installer", "payload_zip": archive, "pieces": 3,
                   "fields": {"fTargetFolder": "Product", "fApplicationFolder": True}}, f)
    subprocess.run([b.mkbundle, desc, "--out", numbered], check=True, stdout=subprocess.DEVNULL)
    exe = os.path.join(numbered, "Product Installer.app", "Contents", "MacOS", "tarvstub")
    env = b.installer_env(box, [])
    with open(env["TARVSTUB_CLIPBOARD"], "w") as f:
        f.write(numbered + "/")
    # The plain archive in three pieces of the same sizes, for cat.
    plain = os.path.join(box, "plain")
    os.makedirs(plain)
    pieces = []
    with open(archive, "rb") as whole:
        for name in ("Data#1", "Data#2", "Data#End"):
            scrambled = os.path.join(numbered, name)
            if name == "Data#1":
                scrambled = os.path.join(numbered, "Product Installer.app", "Contents", "Resources", name)
            pieces.append(os.path.join(plain, name))
            with open(pieces[-1], "wb") as out:
                out.write(whole.read(os.path.getsize(scrambled)))
    os.remove(archive)
    apps = os.path.join(box, "root", "Applications")
    base = os.path.join(box, "baseline")
    joined = os.path.join(box, "joined.zip")

    def reference():
        shutil.rmtree(base, ignore_errors=True)
        os.makedirs(base)
        if os.path.exists(joined):
            os.remove(joined)
        return b.steps([(["sh", "-c", 'exec cat "$@" > "$0"', joined] + pieces, None),
                        ([bsdtar, "-xf", joined, "-C", base], None)])

    return alternate(a.runs, reference, lambda: fresh_install(b, exe, env, apps, size))


# ---------------------------------------------------------------------- report
def median(pairs, i):
    return statistics.median(p[i] for p in pairs)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build-release", help="the build folder (default build-release)")
    ap.add_argument("--runs", type=int, default=5, help="counted runs of each side (default 5)")
    ap.add_argument("--mib", type=int, default=128,
                    help="size of the [install] payload and of each [split] piece (default 128)")
    ap.add_argument("--scale", type=float, default=1e6, help="TARVSTUB_TIME_SCALE (default 1e6)")
    ap.add_argument("--only", nargs="+", choices=ROWS, help="rows to run (default all)")
    ap.add_argument("--json", help="also write the figures to this file")
    ap.add_argument("--keep", action="store_true", help="keep the scratch folder")
    a = ap.parse_args()

    build = os.path.abspath(a.build)
    work = os.path.join(build, "bench-scratch", "run-all")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    b = Bench(build, work, a.scale)
    rng = random.Random(16)
    rows = set(a.only or ROWS)
    if "memory" in rows:
        rows |= {"install", "replace"}

    floor = b.run(["/bin/true"])[1]
    print(f"build {build}; {a.runs} counted runs a side (start, startcpp: {a.runs * 4}), medians; "
          f"peak = largest resident set of any process of a run (floor {floor:.1f} MiB)")
    print(f"{'row':<10}{'subject':>11}{'reference':>11}{'ratio':>9}{'goal':>7}{'peak MiB':>11}{'ref peak':>10}  work")
    figures = {}
    makers = {"install": (row_install, f"{a.mib} MiB incompressible payload vs cp + unzip"),
              "replace": (row_replace, "replace 3,000 small files vs rm -r + cp + unzip"),
              "ditto": (row_ditto, "ditto -ck of 5,000 small files vs zip -r"),
              "bundle": (row_bundle, "bundle tool on 3,000 small files vs ditto -ck of them"),
              "start": (row_start, "headless start to Quit vs /bin/true"),
              "startcpp": (row_startcpp, "headless start to Quit vs a trivial C++ program"),
              "split": (row_split, f"split setup of 3 x {a.mib} MiB (its copy) vs cat of the pieces + bsdtar")}
    for name in ("install", "replace", "ditto", "bundle", "start", "startcpp", "split"):
        if name not in rows:
            continue
        make, what = makers[name]
        refs, subs = make(b, a, rng)
        s, r = median(subs, 0), median(refs, 0)
        sm, rm = max(p[1] for p in subs), max(p[1] for p in refs)
        figures[name] = {"subject_s": s, "reference_s": r, "ratio": s / r, "peak_mib": sm, "reference_peak_mib": rm}
        unit = "ms" if name.startswith("start") else "s"
        k = 1000 if name.startswith("start") else 1
        print(f"{name:<10}{s * k:>9.3f}{unit:<2}{r * k:>9.3f}{unit:<2}{s / r:>8.2f}x{GOALS[name]:>6g}x"
              f"{sm:>11.1f}{rm:>10.1f}  {what}", flush=True)
    if "memory" in rows:
        peak = max(figures["install"]["peak_mib"], figures["replace"]["peak_mib"])
        figures["memory"] = {"peak_mib": peak}
        print(f"{'memory':<10}{peak:>9.1f}MiB{'':>11}{'':>9}{GOALS['memory']:>5.0f}MiB"
              f"{'':>21}  peak of a headless installation (largest of [install], [replace])")
    if a.json:
        with open(a.json, "w") as f:
            json.dump(figures, f, indent=1)
    if not a.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
