#!/usr/bin/env python3
"""The README's program demo as a test: vantor-player on the built sample
starts the extracted script with the configuration's parameters and its
own, ends with status 0 when the script ends, logs the steps in order and
leaves no file of the sample in its extraction folder.

Usage: program_demo_check.py <vantor-player> <demo-exe.qxeexe> <work folder>
"""
import os
import shutil
import subprocess
import sys


def fail(message, output=""):
    print("FAIL: " + message)
    if output:
        print(output)
    sys.exit(1)


def main():
    player, sample, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, VLR_REGISTRY_DIR=os.path.join(work, "registry"))
    log = os.path.join(work, "demo-program.log")
    run = subprocess.run([player, "-f", sample, "-l", log, "hello", "two words"], env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    out = run.stdout.splitlines()
    if run.returncode != 0:
        fail("the player ended with %d" % run.returncode, run.stdout + run.stderr)
    dirs = [line[len("arg: --dir="):] for line in out if line.startswith("arg: --dir=")]
    if len(dirs) != 1 or not dirs[0].endswith("/demo-exe"):
        fail("no --dir argument naming demo-exe", run.stdout)
    folder = dirs[0]
    expected = ["arg: --from-config", "arg: --dir=" + folder, "arg: hello", "arg: two words",
                "The readme of the program demo, extracted beside the program."]
    if out != expected:
        fail("the printed lines differ", run.stdout)
    with open(log, encoding="utf-8", errors="replace") as f:
        text = f.read()
    at = 0
    for part in ['with mode 2', "Starting extracting files for exe app.exe...", "Run not in org path.",
                 "Child process was terminated...", "Vantor will be stopped!"]:
        found = text.find(part, at)
        if found < 0:
            fail("no %r in order in the log" % part, text)
        at = found + len(part)
    left = [os.path.join(root, name) for root, _, names in os.walk(folder) for name in names]
    if left:
        fail("files left in %s: %s" % (folder, left))
    shutil.rmtree(work, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
