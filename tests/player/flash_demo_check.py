#!/usr/bin/env python3
"""The README's Flash demo as a test: vantor-player-demo on the built sample
prints the binds the stand-in engine made, the info XML and the FSCommands,
ends with status 0 and logs the requests; vantor-player, which carries no
Flash engine image, ends on the same sample with text 1993 on standard error
and status 1.

The video sample (a start file of type flv) plays through the movie the demo
player carries for videos.

Usage: flash_demo_check.py <vantor-player-demo> <vantor-player> <demo.qxeswf> <demo-video.qxeswf> <work folder>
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


def check_log_clean(text):
    """A demo that played as it should logs neither an error nor a warning."""
    bad = [line for line in text.splitlines() if "[*****Error" in line or "[>>>WARN" in line]
    if bad:
        fail("errors or warnings in the log", "\n".join(bad))


def play_video(demo, sample, work, env):
    """The video start file: the movie the demo player carries for videos
    asks for http://FLV/FlashVideo.flv, which the player serves from the
    start file's entry."""
    log = os.path.join(work, "demo-video.log")
    run = subprocess.run([demo, "-f", sample, "-l", log], env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=120)
    out = run.stdout
    if run.returncode != 0:
        fail("the demo player ended on the video sample with %d" % run.returncode, out + run.stderr)
    for line in ['bind E4ED7C01D28A43418DBF2CB92CC35E56.swf (the movie from memory): served '
                 '"GET http://FLV/FlashVideo.flv\\nFSCOMMAND quit\\n"',
                 'bind http://FLV/FlashVideo.flv: served "FLV: the video of the Flash video demo.\\n"',
                 "fscommand quit()"]:
        if line not in out.splitlines():
            fail("no line %r in the video demo's output" % line, out)
    with open(log, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for part in ["Loading FLV Player for movie intro.flv...",
                 'LoadExternalResource: "http://FLV/FlashVideo.flv"...',
                 ' Data intro.flv handed out. FV set to ""']:
        if part not in text:
            fail("no %r in the video demo's log" % part, text)
    check_log_clean(text)


def main():
    demo, player, sample, video, work = sys.argv[1:6]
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
    for line in ["bind file://46A10F369771449587DE913EFC0A258 (the host's preload URL before a movie from memory):"
                 " not served",
                 'bind E4ED7C01D28A43418DBF2CB92CC35E56.swf (the movie from memory): served "GET menu/page.swf\\n'
                 'GET wux2flash-info.xml\\nGET http://moveback\\nFSCOMMAND quit\\n"',
                 "bind menu/page.swf: " + page,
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
    check_log_clean(text)

    run = subprocess.run([player, "-f", sample, "-l", os.path.join(work, "player.log")], env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    if "SWF files are not supported by this application!" not in run.stderr:
        fail("vantor-player did not end with text 1993", run.stdout + run.stderr)
    if run.returncode != 1:
        fail("vantor-player ended on a start file it cannot play with %d" % run.returncode,
             run.stdout + run.stderr)
    play_video(demo, video, work, env)
    shutil.rmtree(work, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
