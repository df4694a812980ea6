"""Writes zip archives with Python's zipfile from a JSON object that maps each archive's path to
its list of entries.

usage: zipmaker.py ARCHIVES.json

An archive is its list of entries, or {"entries": [...], "comment": text} for one with an archive
comment. Each entry: {"name": ..., "data": ... (text, default empty), "mode": st_mode as a number
(optional; without it the entry carries no Unix attributes), "store": true (optional), "dos": true
(optional: made on MS-DOS, its name in code page 437 without the UTF-8 flag, as DOS and Windows
tools write them)}. Names are written exactly as given, so the archive may hold hostile ones.
"""
import json
import sys
import zipfile


class DosInfo(zipfile.ZipInfo):
    """An entry whose name zipfile stores in code page 437 (it would store any other as UTF-8)."""
    __slots__ = ()

    def _encodeFilenameFlags(self):
        return self.filename.encode("cp437"), self.flag_bits


def write(path, archive):
    entries = archive["entries"] if isinstance(archive, dict) else archive
    with zipfile.ZipFile(path, "w") as z:
        if isinstance(archive, dict):
            z.comment = archive.get("comment", "").encode("utf-8")
        for e in entries:
            info = (DosInfo if e.get("dos") else zipfile.ZipInfo)(e["name"], date_time=(2024, 1, 2, 3, 4, 6))
            info.compress_type = zipfile.ZIP_STORED if e.get("store") else zipfile.ZIP_DEFLATED
            if e.get("dos"):
                info.create_system = 0
                info.external_attr = 0x10 if e["name"].endswith("/") else 0
            elif "mode" in e:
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
