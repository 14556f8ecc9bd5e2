#!/usr/bin/env python3
"""Fails when an object of a lower layer of recio refers to a symbol that an
object of a higher layer defines.

Usage: check_layers.py LAYERS OBJECT...

LAYERS maps recio's source files to layers (see recio.layers). Each OBJECT is
an object file of recio built by CMake, named .../recio.dir/<source>.o. The
defined and undefined symbols come from `nm` (mangled, so that every symbol
is one word); weak definitions (inline functions, templates) belong to no
layer.
"""

import subprocess
import sys


def read_layers(path):
    layers = []
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if line:
                layers += [(place, int(line[0])) for place in line[1:]]
    return layers


def layer_of(source, layers):
    for place, number in layers:
        if source == place or (place.endswith("/") and source.startswith(place)):
            return number
    return None


def source_of(obj):
    marker = "recio.dir/"
    at = obj.rfind(marker)
    name = obj[at + len(marker):] if at >= 0 else obj
    return name[:-2] if name.endswith(".o") else name


def symbols(obj):
    out = subprocess.run(["nm", obj], check=True, capture_output=True, text=True).stdout
    defined, used = set(), set()
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 2 and parts[0] == "U":
            used.add(parts[1])
        elif len(parts) == 3 and parts[1] in ("T", "D", "B", "R"):
            defined.add(parts[2])
    return defined, used


def demangled(symbol):
    try:
        return subprocess.run(["c++filt", symbol], check=True, capture_output=True,
                              text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return symbol


def main():
    layers = read_layers(sys.argv[1])
    # CMake may hand the objects over as one ;-separated list.
    objects = [o for arg in sys.argv[2:] for o in arg.split(";") if o]
    if not objects:
        print("check_layers: no objects given")
        return 1
    owner = {}  # symbol -> (source, layer)
    uses = []
    failures = []
    for obj in objects:
        source = source_of(obj)
        layer = layer_of(source, layers)
        if layer is None:
            failures.append(f"{source}: in no layer of {sys.argv[1]}")
            continue
        defined, used = symbols(obj)
        for symbol in defined:
            owner[symbol] = (source, layer)
        uses.append((source, layer, used))
    for source, layer, used in uses:
        for symbol in sorted(used):
            if symbol in owner and owner[symbol][1] > layer:
                above, above_layer = owner[symbol]
                failures.append(f"{source} (layer {layer}) uses {demangled(symbol)} "
                                f"of {above} (layer {above_layer})")
    for failure in failures:
        print(failure)
    print(f"{len(objects)} objects checked, {len(failures)} calls up")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
