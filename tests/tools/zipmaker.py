"""Writes zip archives with Python's zipfile from a JSON object that maps each archive's path to
its list of entries.

usage: zipmaker.py ARCHIVES.json

Each entry: {"name": ..., "data": ... (text, default empty), "mode": st_mode as a number
(optional; without it the entry carries no Unix attributes), "store": true (optional)}.
Names are written exactly as given, so the archive may hold hostile ones.
"""
import json
import sys
import zipfile


def write(path, entries):
    with zipfile.ZipFile(path, "w") as z:
        for e in entries:
            info = zipfile.ZipInfo(e["name"], date_time=(2024, 1, 2, 3, 4, 6))
            info.compress_type = zipfile.ZIP_STORED if e.get("store") else zipfile.ZIP_DEFLATED
            if "mode" in e:
                info.create_system = 3
                info.external_attr = e["mode"] << 16
            else:
                info.create_system = 0
                info.external_attr = 0x10 if e["name"].endswith("/") else 0
            z.writestr(info, e.get("data", ""))


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        archives = json.load(f)
    for path, entries in archives.items():
        write(path, entries)


if __name__ == "__main__":
    main()
