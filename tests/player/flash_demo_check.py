#!/usr/bin/env python3
"""The README's Flash demo as a test: vantor-player-demo on the built sample
prints the binds the stand-in engine made, the info XML and the FSCommands,
ends with status 0 and logs the requests; vantor-player, which carries no
Flash engine image, ends on the same sample with text 1993 on standard error
and status 1.

Usage: flash_demo_check.py <vantor-player-demo> <vantor-player> <demo.qxeswf> <work folder>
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
    demo, player, sample, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, VLR_REGISTRY_DIR=os.path.join(work, "registry"))
    log = os.path.join(work, "demo-flash.log")
    run = subprocess.run([demo, "-f", sample, "-l", log], env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=120)
    out = run.stdout
    if run.returncode != 0:
        fail("the demo player ended with %d" % run.returncode, out + run.stderr)
    page = 'served "The menu page of the Flash demo.\\n"'
    folder = os.path.dirname(sample)
    for line in ["bind menu/page.swf: " + page,
                 "bind http://moveback: " + page,
                 "info XML:",
                 "\t<Install-Path-Vardex>%s/</Install-Path-Vardex>" % folder,
                 "\t<Vardex-Name>demo.qxeswf</Vardex-Name>",
                 "\t<StartExe>start.swf</StartExe>",
                 "fscommand quit()"]:
        if line not in out.splitlines():
            fail("no line %r in the demo's output" % line, out)
    lines = out.splitlines()
    if lines.index("bind menu/page.swf: " + page) > lines.index("bind http://moveback: " + page):
        fail("moveback was served before the page", out)
    with open(log, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for part in ["Using Flash version: 9.0.28.0",
                 'LoadExternalResource: "menu/page.swf"...',
                 ' Data menu\\page.swf handed out. FV set to ""',
                 'LoadExternalResource: "wux2flash-info.xml"...',
                 'LoadExternalResource: "http://moveback"...',
                 "Flash command quit()"]:
        if part not in text:
            fail("no %r in the log" % part, text)

    run = subprocess.run([player, "-f", sample, "-l", os.path.join(work, "player.log")], env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    if "SWF files are not supported by this application!" not in run.stderr:
        fail("vantor-player did not end with text 1993", run.stdout + run.stderr)
    if run.returncode != 1:
        fail("vantor-player ended on a start file it cannot play with %d" % run.returncode,
             run.stdout + run.stderr)
    shutil.rmtree(work, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
