#!/usr/bin/env python3
"""The README's program demo as a test: vantor-player on the built sample
starts the extracted script with the configuration's parameters and its
own, ends with status 0 when the script ends, logs the steps in order and
leaves no file of the sample in its extraction folder; a run that opens no
container ends with status 1, and a file that is no container is refused in
a message that names it.

With --zone the same sample is made again with ExtractToRamDisk on: the
program runs in the virtual zone, so "%path%" names the container's folder,
where nothing appears in the real file system, and the zone, its kit file
and every extracted file are gone when the player has ended.

Usage: program_demo_check.py <vantor-player> <demo-exe.qxeexe> <work folder>
       program_demo_check.py --zone <vantor-player> <make-container> <samples/program> <work folder>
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


def make_zone_sample(maker, sample_folder, work):
    with open(os.path.join(sample_folder, "config.xml"), encoding="utf-8") as f:
        config = f.read()
    off = "<ExtractToRamDisk>false</ExtractToRamDisk>"
    if off not in config:
        fail("the sample's configuration no longer turns the zone off")
    config_file = os.path.join(work, "config.xml")
    with open(config_file, "w", encoding="utf-8") as f:
        f.write(config.replace(off, "<ExtractToRamDisk>true</ExtractToRamDisk>"))
    sample = os.path.join(work, "demo-exe-zone.qxeexe")
    made = subprocess.run([maker, "--config", config_file, "--icon", os.path.join(sample_folder, "icon.ico"),
                           os.path.join(sample_folder, "files"), sample], capture_output=True, text=True)
    if made.returncode != 0:
        fail("make-container ended with %d" % made.returncode, made.stdout + made.stderr)
    os.remove(config_file)
    return sample


def files_below(folder):
    return sorted(os.path.join(root, name) for root, _, names in os.walk(folder) for name in names)


def main():
    zone = sys.argv[1] == "--zone"
    if zone:
        player, maker, sample_folder, work = sys.argv[2:6]
    else:
        player, sample, work = sys.argv[1:4]
    work = os.path.abspath(work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, VLR_REGISTRY_DIR=os.path.join(work, "registry"))
    if zone:
        sample = make_zone_sample(maker, sample_folder, work)
        # A temporary folder of its own: the zone and the kit file lie there.
        env["TMPDIR"] = os.path.join(work, "tmp")
        os.makedirs(env["TMPDIR"])
    log = os.path.join(work, "demo-program.log")
    run = subprocess.run([player, "-f", sample, "-l", log, "hello", "two words"], env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    out = run.stdout.splitlines()
    if run.returncode != 0:
        fail("the player ended with %d" % run.returncode, run.stdout + run.stderr)
    dirs = [line[len("arg: --dir="):] for line in out if line.startswith("arg: --dir=")]
    # In the zone the program lies in the container's folder, as the player
    # names it; children are not told the zone's own paths.
    if len(dirs) != 1 or (dirs[0] != work if zone else not dirs[0].endswith("/demo-exe")):
        fail("no --dir argument naming the extraction folder", run.stdout)
    folder = dirs[0]
    expected = ["arg: --from-config", "arg: --dir=" + folder, "arg: hello", "arg: two words",
                "The readme of the program demo, extracted beside the program."]
    if out != expected:
        fail("the printed lines differ", run.stdout)
    with open(log, encoding="utf-8", errors="replace") as f:
        text = f.read()
    at = 0
    steps = ['with mode 1', "Starting extracting files for exe app.exe...", "Run not in org path.",
             "Child process was terminated...", "Vantor will be stopped!"]
    if zone:
        steps[1:1] = ["init virtual zone ok"]
        steps.append("delete virtual zone DLL:")
    for part in steps:
        found = text.find(part, at)
        if found < 0:
            fail("no %r in order in the log" % part, text)
        at = found + len(part)
    if zone:
        # Nothing of the sample in the container's folder, and the zone and
        # the kit file gone from the temporary folder.
        left = [f for f in files_below(work) if not f.startswith(os.path.join(work, "registry") + os.sep)
                and f not in (sample, log) and "/mutexes/" not in f]
    else:
        left = files_below(folder)
    if left:
        fail("files left in %s: %s" % (folder, left))
    # A run that opens no container (the open dialog, answered by nobody,
    # is cancelled) has failed.
    run = subprocess.run([player, "-f", os.path.join(work, "missing.qxeexe")], env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    if run.returncode != 1:
        fail("the player ended with %d without a container" % run.returncode, run.stdout + run.stderr)
    # A file that is no container is refused in a message naming it, with no
    # open dialog after it, and keeps its bytes.
    refused = os.path.join(work, "refused.qxeexe")
    with open(refused, "wb") as f:
        f.write(b"not a container\n" * 20)
    run = subprocess.run([player, "-f", refused], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                         text=True, timeout=120)
    said = run.stdout + run.stderr
    if run.returncode != 1 or "The container %s can not be opened: " % refused not in said or "[Open]" in said:
        fail("a file that is no container was not refused (status %d)" % run.returncode, said)
    with open(refused, "rb") as f:
        if f.read() != b"not a container\n" * 20:
            fail("the refused file changed")
    shutil.rmtree(work, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
