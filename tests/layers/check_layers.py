#!/usr/bin/env python3
"""Fails when a lower layer of recio reaches up to a higher one.

Usage: check_layers.py LAYERS OBJECT...
       check_layers.py --includes LAYERS DIR

LAYERS maps recio's source files to layers (see recio.layers).

With objects: each OBJECT is an object file of recio built by CMake, named
.../recio.dir/<source>.o. The defined and undefined symbols come from `nm`
(mangled, so that every symbol is one word); weak definitions (inline
functions, templates) belong to no layer. An object of a lower layer that
refers to a symbol a higher layer defines fails.

With --includes: DIR is recio's source folder. Every `#include "recio/..."`
of its sources and headers is checked, which sees the ties the objects
cannot (a type, an inline function, a constant): a file may include only
headers of its own layer or a lower one, the headers may not include each
other in a circle, and the folders may not either: when a file of one folder
includes a header of another, no file of that other folder may include,
directly or through further folders, a header of the first (a loop the layers
cannot see when the folders share a layer). A header takes the layer of the
source of the same name, or of the folder it is in.
"""

import os
import re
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


def file_layer(name, layers):
    """The layer of a source or header, by its path below recio/."""
    layer = layer_of(name, layers)
    if layer is None and name.endswith(".h"):
        layer = layer_of(name[:-2] + ".cc", layers)
    return layer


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


def check_objects(layers_path, objects):
    layers = read_layers(layers_path)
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
            failures.append(f"{source}: in no layer of {layers_path}")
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


INCLUDE = re.compile(r'^\s*#\s*include\s+"recio/([^"]+)"', re.MULTILINE)


def recio_includes(root):
    """{name below recio/: [included names below recio/]} for every source and header."""
    graph = {}
    for folder, _, files in os.walk(root):
        for file in files:
            if file.endswith((".h", ".cc")):
                path = os.path.join(folder, file)
                name = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8") as f:
                    graph[name] = INCLUDE.findall(f.read())
    return graph


def circle_through(graph, start):
    """A circle of header includes that starts and ends at `start`, or None."""
    stack = [(start, [start])]
    seen = set()
    while stack:
        name, path = stack.pop()
        for included in graph.get(name, []):
            if included == start:
                return path + [start]
            if included not in seen:
                seen.add(included)
                stack.append((included, path + [included]))
    return None


def folder_of(name):
    return name.rsplit("/", 1)[0] if "/" in name else "."


def folder_loops(graph):
    """Each loop of folders that include each other's headers, as a list of
    (folder, file, included header) steps, one per folder of the loop."""
    # folder -> {other folder: (file, included)}, one include that ties them
    ties = {}
    for name, included in sorted(graph.items()):
        for header in included:
            here, there = folder_of(name), folder_of(header)
            if here != there:
                ties.setdefault(here, {}).setdefault(there, (name, header))
    loops, seen = [], set()
    for start in sorted(ties):
        stack = [(start, [])]
        visited = set()
        while stack:
            folder, steps = stack.pop()
            for there, (name, header) in sorted(ties.get(folder, {}).items()):
                step = steps + [(folder, name, header)]
                if there == start:
                    key = frozenset(f for f, _, _ in step)
                    if key not in seen:
                        seen.add(key)
                        loops.append(step)
                elif there not in visited:
                    visited.add(there)
                    stack.append((there, step))
    return loops


def check_includes(layers_path, root):
    layers = read_layers(layers_path)
    graph = recio_includes(root)
    if not graph:
        print(f"check_layers: no sources under {root}")
        return 1
    failures = []
    for name in sorted(graph):
        layer = file_layer(name, layers)
        if layer is None:
            failures.append(f"{name}: in no layer of {layers_path}")
            continue
        for included in graph[name]:
            if included not in graph:
                failures.append(f"{name} includes recio/{included}, which does not exist")
                continue
            above = file_layer(included, layers)
            if above is not None and above > layer:
                failures.append(f"{name} (layer {layer}) includes recio/{included} "
                                f"(layer {above})")
    circles = set()
    for name in sorted(graph):
        circle = circle_through(graph, name)
        if circle:
            # One report per circle, whichever of its files it is met from.
            key = frozenset(circle)
            if key not in circles:
                circles.add(key)
                failures.append("include circle: " + " -> ".join(circle))
    for loop in folder_loops(graph):
        failures.append("folder loop: " + " -> ".join(
            f"{name} includes recio/{header}" for _, name, header in loop))
    for failure in failures:
        print(failure)
    print(f"{len(graph)} files checked, {len(failures)} includes up or in a circle")
    return 1 if failures else 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--includes":
        return check_includes(sys.argv[2], sys.argv[3])
    # CMake may hand the objects over as one ;-separated list.
    objects = [o for arg in sys.argv[2:] for o in arg.split(";") if o]
    return check_objects(sys.argv[1], objects)


if __name__ == "__main__":
    sys.exit(main())
