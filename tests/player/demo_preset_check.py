#!/usr/bin/env python3
"""The README's demos build on a fresh clone: the "demo" build preset builds
everything its configuration holds (the players, make-container and every
sample container), not a list of targets that can miss one, and that
configuration builds neither tests nor benchmarks.

Usage: demo_preset_check.py <source folder>
"""
import json
import os
import re
import sys


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    source = sys.argv[1]
    with open(os.path.join(source, "CMakePresets.json"), encoding="utf-8") as f:
        presets = json.load(f)
    configure = {p["name"]: p for p in presets["configurePresets"]}
    build = {p["name"]: p for p in presets["buildPresets"]}
    if "demo" not in build or build["demo"].get("configurePreset") != "demo":
        fail("no build preset demo over the configuration demo")
    targets = build["demo"].get("targets")
    if targets is not None:
        with open(os.path.join(source, "samples", "CMakeLists.txt"), encoding="utf-8") as f:
            samples = ["sample_" + re.sub(r"\W", "_", name)
                       for name in re.findall(r"vlr_sample_container\(.*FILE\s+(\S+?)\)", f.read())]
        fail("the demo build preset builds only %s; left out: %s"
             % (targets, [t for t in samples + ["vantor-player", "vantor-player-demo"] if t not in targets]))
    variables = configure["demo"].get("cacheVariables", {})
    for option in ("VLR_BUILD_TESTS", "VLR_BUILD_BENCHMARKS", "VLR_BUILD_FUZZERS"):
        if variables.get(option, "OFF") != "OFF":
            fail("the demo configuration sets %s to %s" % (option, variables[option]))
    print("PASS")


if __name__ == "__main__":
    main()
