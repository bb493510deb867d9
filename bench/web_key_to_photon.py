#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Key to photon between a browser and two native machines in one room of
kivo-server on loopback; bench/web_key_to_photon.sh runs it under Xvfb.

    bench/web_key_to_photon.py BUILD_DIR [--each-press] [PRESSES]

BUILD_DIR holds kivo, kivo-server, data/ and web/ (a build with
-DKIVO_WEB=ON). kivo-server serves the page on a free port of loopback; two
native windows join a room (the first expects three machines) and a
Chromium window opens the page at the room's link. All three stand on the
front end's worm row and log every picture they show (KIVO_PRESENT_LOG: the
program time, the time on their monotonic clock, a digest of the screen's
colour indices). Once the session's lead (which starts high and comes down
as the machines learn their round trips) has held for a few seconds,
PRESSES key presses (30 by default), Right and Left by turns at about three
a second, go first into the first native window (xdotool, through the X
server) and then into the page (DevTools' Input.dispatchKeyEvent). For each press the first picture after it whose
digest changed is found in each machine's log; the page's clock (its
performance.now(), which its log's monotonic column is) is put on this
program's monotonic clock, the natives' own, by the DevTools round trip
that reads it fastest. Prints per direction each machine's number in the
session and its lead before and after the presses; the median, least and
most of key to photon at each machine and of how much later each other
machine showed it than the one pressed; how many presses were not seen at
every machine or shown at other program times or as other pictures; and
the clock offset's uncertainty and the load of the computer. The page's
picture is timed when it is drawn on the canvas, a native's when it is
handed to the X server.
"""

import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))
import chromium  # noqa: E402
from web_test import MENU_MS, Kivo, start_server  # noqa: E402

ROOM = "photon"
PAGE_LOG = "/tmp/presents.txt"
# Only ends a run that hangs.
GIVE_UP_S = 120
# How long the lead must hold before the presses start, in seconds.
STEADY_S = 3
# The round trips to the page that put its clock on ours; the fastest counts.
CLOCK_SAMPLES = 40


def monotonic_us():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000


def parse_presents(text):
    """The present log's lines: (program us, monotonic us, digest)."""
    shown = []
    for line in text.splitlines():
        fields = line.split()
        if len(fields) == 4:
            shown.append((int(fields[0]), int(fields[2]), fields[3]))
    return shown


class Native:
    """A native window of the game joining the room, logging what it shows."""

    def __init__(self, build, work, name, at, extra=()):
        self.name = name
        self.dir = os.path.join(work, name)
        os.makedirs(self.dir)
        self.log = os.path.join(self.dir, "presents.txt")
        env = dict(os.environ, KIVO_PRESENT_LOG=self.log, XDG_CONFIG_HOME=self.dir)
        with open(os.path.join(self.dir, "console.txt"), "w") as console:
            self.process = subprocess.Popen(
                [os.path.join(build, "kivo"), "--data", os.path.join(build, "data"), "--scale", "1",
                 "--join", f"{at}/{ROOM}", *extra], cwd=self.dir, env=env, stdout=console, stderr=console)
        self.window = ""

    def find_window(self):
        self.window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.process.pid)],
                                     capture_output=True, text=True, timeout=GIVE_UP_S).stdout.split()[0]

    def presents(self):
        try:
            with open(self.log) as f:
                return parse_presents(f.read())
        except FileNotFoundError:
            return []

    def to_bench_us(self, monotonic):
        """Its log's times are on the system's monotonic clock already, ours."""
        return monotonic

    def title(self):
        return subprocess.run(["xdotool", "getwindowname", self.window], capture_output=True, text=True).stdout

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=GIVE_UP_S)


class Browser:
    """The page in a Chromium window at the room's link, logging what it shows."""

    def __init__(self, c, port):
        self.name = "the page"
        self.kivo = Kivo(c, f"http://127.0.0.1:{port}/", window=True)
        self.kivo.open(room=ROOM, env=f"KIVO_PRESENT_LOG={PAGE_LOG}").start()
        self.offset_us = 0
        self.uncertainty_us = 0

    def presents(self):
        return parse_presents(self.kivo.js(
            f"(() => {{ try {{ return new TextDecoder().decode(window.kivo.readFile('{PAGE_LOG}')); }}"
            " catch (e) { return ''; } })()"))

    def measure_clock(self):
        """Puts the page's performance.now() on this program's monotonic clock."""
        best = None
        for _ in range(CLOCK_SAMPLES):
            before = monotonic_us()
            page_us = self.kivo.js("performance.now()") * 1000
            after = monotonic_us()
            if best is None or after - before < best[0]:
                best = (after - before, page_us - (before + after) / 2)
        self.uncertainty_us = best[0] / 2
        self.offset_us = best[1]

    def to_bench_us(self, monotonic):
        return monotonic - self.offset_us

    def title(self):
        return self.kivo.js("document.title")

    def key(self, name, down):
        sent = monotonic_us()
        self.kivo.key(name, down)
        return sent


class XKeyboard:
    """Keys through the X server into the window that has the focus, as a keyboard sends them."""

    def __init__(self):
        self.xdotool = subprocess.Popen(["xdotool", "-"], stdin=subprocess.PIPE, text=True)

    def key(self, name, down):
        sent = monotonic_us()
        self.xdotool.stdin.write(f"{'keydown' if down else 'keyup'} {name}\n")
        self.xdotool.stdin.flush()
        return sent

    def close(self):
        self.xdotool.stdin.close()
        self.xdotool.wait(timeout=GIVE_UP_S)


def wait_until(ready, what):
    end = time.monotonic() + GIVE_UP_S
    while not ready():
        if time.monotonic() > end:
            raise RuntimeError(f"no {what} within {GIVE_UP_S} s")
        time.sleep(0.02)


def press_keys(keyboard, presses, rng):
    """Right and Left by turns, so that every press moves the cursor, at the
    pace of a player with some spread, so that presses fall on every part of
    a frame; when each press was sent."""
    sent = []
    for k in range(presses):
        name = "Right" if k % 2 == 0 else "Left"
        sent.append(keyboard.key(name, True))
        time.sleep(rng.uniform(0.06, 0.10))
        keyboard.key(name, False)
        time.sleep(rng.uniform(0.25, 0.45))
    time.sleep(1)  # for the last press to reach every machine
    return sent


def next_change(log, start, after_us, machine):
    """The first picture shown after `after_us` (our clock) that differs from
    the one before it, at `start` or later: (index, our time, program us, digest)."""
    for i in range(max(start, 1), len(log)):
        at = machine.to_bench_us(log[i][1])
        if at > after_us and log[i][2] != log[i - 1][2]:
            return i + 1, at, log[i][0], log[i][2]
    return None


def line(what, values):
    if not values:
        print(f"  {what:44} none")
        return
    print(f"  {what:44} median {statistics.median(values):6.1f}, least {min(values):6.1f}, most {max(values):6.1f}")


def lead_ms(machine):
    """The machine's lead as its title says it, or None."""
    lead = re.search(r"lead ([0-9.]+) ms", machine.title())
    return float(lead[1]) if lead else None


def leads(machines):
    """Each machine's number in the session and its lead, as its title says them."""
    said = []
    for m in machines:
        number = re.search(r"machine ([0-9]+)", m.title())
        said.append(f"{m.name} is machine {number[1] if number else '?'}, lead {lead_ms(m)} ms")
    return "; ".join(said)


def wait_for_steady_lead(machine):
    """Waits until the session's lead, which starts high and comes down as the
    machines learn their round trips, has held within a ms for STEADY_S; how
    long that took, in seconds."""
    started = time.monotonic()
    seen = []
    while len(seen) < STEADY_S * 2 or max(seen[-STEADY_S * 2:]) - min(seen[-STEADY_S * 2:]) > 1:
        if time.monotonic() - started > GIVE_UP_S:
            raise RuntimeError(f"the lead at {machine.name} did not hold within {GIVE_UP_S} s: {seen[-10:]}")
        lead = lead_ms(machine)
        if lead is not None:
            seen.append(lead)
        time.sleep(0.5)
    return time.monotonic() - started


def measure(sent, pressed, machines, each_press):
    logs = {m.name: m.presents() for m in machines}
    starts = {m.name: 0 for m in machines}
    photon = {m.name: [] for m in machines}
    unseen = apart = 0
    for k, at in enumerate(sent):
        changes = {}
        for m in machines:
            found = next_change(logs[m.name], starts[m.name], at, m)
            if found:
                starts[m.name] = found[0]
                changes[m.name] = found
        if len(changes) < len(machines):
            unseen += 1
            continue
        if len({(c[2], c[3]) for c in changes.values()}) > 1:
            apart += 1
        for m in machines:
            photon[m.name].append((changes[m.name][1] - at) / 1000)
        if each_press:
            print(f"    press {k + 1:2}: " + "; ".join(
                f"{m.name} at program time {changes[m.name][2] / 1000:.1f} ms after {photon[m.name][-1]:.1f} ms"
                for m in machines))
    for m in machines:
        line(f"key to photon at {m.name}{' (pressed)' if m is pressed else ''}, ms:", photon[m.name])
    for m in machines:
        if m is not pressed:
            line(f"{m.name} after {pressed.name}, ms:",
                 [o - p for o, p in zip(photon[m.name], photon[pressed.name])])
    print(f"  presses not seen at every machine: {unseen}; shown at other program times or pictures: {apart}")


def load():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def main():
    args = sys.argv[1:]
    each_press = "--each-press" in args
    rest = [a for a in args if a != "--each-press"]
    if not rest or len(rest) > 2 or (len(rest) == 2 and not rest[1].isdigit()):
        sys.exit("usage: web_key_to_photon.py BUILD_DIR [--each-press] [PRESSES]")
    build = os.path.abspath(rest[0])
    presses = int(rest[1]) if len(rest) == 2 else 30
    print(f"load before: {load()}")
    with tempfile.TemporaryDirectory(prefix="kivo-web-photon-") as work:
        server, port = start_server(os.path.join(build, "kivo"), os.path.join(build, "web"))
        natives = []
        try:
            at = f"127.0.0.1:{port}"
            natives.append(Native(build, work, "native A", at, ["--expect", "3"]))
            natives.append(Native(build, work, "native B", at))
            for n, x in zip(natives, (0, 660)):
                n.find_window()
                subprocess.run(["xdotool", "windowmove", n.window, str(x), "0"], check=True)
            with chromium.Chromium(os.path.join(work, "chromium"), headless=False, extra_args=(
                    "--window-position=0,540", "--window-size=1000,640", "--disable-background-timer-throttling",
                    "--disable-backgrounding-occluded-windows", "--disable-renderer-backgrounding")) as c:
                page = Browser(c, port)
                machines = [*natives, page]
                for m in machines:
                    wait_until(lambda: (lambda log: log and log[-1][0] >= MENU_MS * 1000)(m.presents()),
                               f"worm row at {m.name}")
                print(f"the lead held after {wait_for_steady_lead(natives[0]):.1f} s on the worm row")
                page.measure_clock()
                rng = random.Random(1)
                keyboard = XKeyboard()
                try:
                    subprocess.run(["xdotool", "windowfocus", "--sync", natives[0].window], check=True,
                                   timeout=GIVE_UP_S)
                    time.sleep(0.3)  # for the window to take the focus in
                    before = leads(machines)
                    sent = press_keys(keyboard, presses, rng)
                finally:
                    keyboard.close()
                print(f"{presses} presses into {natives[0].name}'s window (xdotool)")
                print(f"  before: {before}\n  after:  {leads(machines)}")
                measure(sent, natives[0], machines, each_press)
                before = leads(machines)
                sent = press_keys(page, presses, rng)
                print(f"{presses} presses into the page (Input.dispatchKeyEvent)")
                print(f"  before: {before}\n  after:  {leads(machines)}")
                measure(sent, page, machines, each_press)
                before = (page.offset_us, page.uncertainty_us)
                page.measure_clock()
                print(f"the page's clock on ours: within {before[1] / 1000:.2f} ms before the presses and "
                      f"{page.uncertainty_us / 1000:.2f} ms after; it moved {(page.offset_us - before[0]) / 1000:.2f} "
                      "ms between")
                page.kivo.close()
        finally:
            for n in natives:
                n.close()
            server.terminate()
            server.wait(timeout=GIVE_UP_S)
    print(f"load after: {load()}")


if __name__ == "__main__":
    main()
