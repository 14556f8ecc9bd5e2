#!/usr/bin/env python3
"""The programs' folders under app/ stand apart.

Each program includes the headers of its own folder, of the shared
heads-file module (app/heads/) and recio's public headers (those at the top
of recio/), and nothing else: varnel's files are those at the top of app/,
varnel-info's app/info/, varnel-extract's app/extract/. The module itself
includes only its own headers and recio's public ones. Prints every include
that breaks this and exits 1; exits 0 when there is none.

Usage: check_app.py APP_FOLDER
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:app|recio)/[^"]+)"', re.M)


def folder_of(relative):
    """The program folder of a path below app/: '' for varnel's files."""
    parts = relative.split("/")
    return parts[0] if len(parts) > 1 else ""


def allowed(own, included):
    if included.startswith("recio/"):
        return "/" not in included[len("recio/"):]
    target = folder_of(included[len("app/"):])
    if own == "heads":
        return target == "heads"
    return target in (own, "heads")


def main():
    app = pathlib.Path(sys.argv[1])
    faults = []
    for path in sorted(app.rglob("*")):
        if path.suffix not in (".h", ".cc"):
            continue
        relative = path.relative_to(app).as_posix()
        own = folder_of(relative)
        for included in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if not allowed(own, included):
                faults.append(f"app/{relative} includes {included}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
