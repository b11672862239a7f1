#!/usr/bin/env python3
"""Checks that every library folder includes only its own headers and those of
the libraries it links (directly or through them), that every include points
down (to a folder listed before it in the layer file, which CMake writes in
layer order), and that no folder links a subsystem it must stay apart from
(SEPARATE). Usage:
check_layers.py <source dir> <layer file written by CMake>"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# (folders, folders they must not link even through others): the engine and
# the container configuration stand side by side; what both need lies below.
SEPARATE = [("dbengine/", "container-config/")]


def main():
    root, layer_file = sys.argv[1], sys.argv[2]
    folder_of, deps_of, rank = {}, {}, {}
    for line in open(layer_file, encoding="utf-8"):
        line = line.strip()
        if not line:
            continue
        folder, target, deps = line.split("|")
        folder_of[target] = folder
        deps_of[target] = deps.split()
        rank.setdefault(folder, len(rank))

    def allowed(target, seen=None):
        seen = set() if seen is None else seen
        if target in seen or target not in folder_of:
            return set()
        seen.add(target)
        result = {folder_of[target]}
        for dep in deps_of[target]:
            result |= allowed(dep, seen)
        return result

    folders = sorted(folder_of.values(), key=len, reverse=True)

    def owner(path):
        for folder in folders:
            if path.startswith(folder + "/"):
                return folder
        return None

    failures = []
    for target, folder in folder_of.items():
        ok = allowed(target)
        for user, kept_apart in SEPARATE:
            if folder.startswith(user):
                failures += [f"{folder}: {target} links {other}, which {user} must not use"
                             for other in sorted(ok) if other.startswith(kept_apart)]
        directory = os.path.join(root, folder)
        for name in sorted(os.listdir(directory)):
            if not name.endswith((".h", ".cpp", ".inc")):
                continue
            path = os.path.join(directory, name)
            for number, text in enumerate(open(path, encoding="utf-8"), 1):
                match = INCLUDE.match(text)
                if not match:
                    continue
                included = match.group(1)
                if "/" not in included:
                    continue  # a header of the same folder
                home = owner(included)
                if home is not None and home not in ok:
                    failures.append(f"{folder}/{name}:{number}: includes {included} "
                                    f"from {home}, which {target} does not link")
                elif home is not None and rank[home] > rank[folder]:
                    failures.append(f"{folder}/{name}:{number}: includes {included} "
                                    f"from {home}, a layer above it")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
