#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Benchmarks of the web page (a KIVO_WEB build) in headless Chromium.

    bench/web_page.py BUILD_DIR [--runs N]

BUILD_DIR holds web/ (the page), kivo and data/. Prints:

- the transfer size: each file of the page gzipped (gzip -9), and the sum;
- the time from navigation to the title's first frame on loopback, the
  first visit (a fresh profile) and a visit again (the browser's cache), N
  runs each;
- in a window run with a script (the worm row from 9 s, six computer worms
  from 21 s): the game's work in the page (its code between its sleeps,
  the canvas's draws among it, and the sound's callbacks apart) a picture,
  a wake and a second, and how late each picture came
  after its retrace (the game's KIVO_PRESENT_LOG), on the worm row and in
  the rounds;
- in the same run, the sound: for each sound that starts after silence,
  the time from the picture before the callback that mixed its first
  sample to that sample's output (Web Audio's playback time, mapped to the
  page's clock through the context's output timestamp); and the callbacks
  that finished after their buffer was due at the output (a gap);
- the CPU time of all of Chromium's processes on the worm row, against the
  native game's in a window under Xvfb (SDL's software path, scales 1 and
  2), in the same run.
"""

import bisect
import gzip
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import chromium  # noqa: E402

# The program times of the window run, in seconds: the worm row, then six
# computer worms handed the game.
SCRIPT = """21000 press 46
21050 release 46
""" + "".join(f"{21300 + 600 * w} press 205\n{21350 + 600 * w} release 205\n"
              f"{21600 + 600 * w} press 46\n{21650 + 600 * w} release 46\n" for w in range(5)) + """24500 press 208
24550 release 208
24900 press 28
24950 release 28
46000 close
"""
ROW = (10, 20)      # the worm row, its cursor's colours cycling
ROUNDS = (28, 45)   # rounds of six computer worms

# Before the page's own scripts: notes when the first picture that is not
# all black is drawn, and starts the program as soon as it has loaded.
FIRST_FRAME = """(() => {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  window.firstFrame = 0;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    if (!window.firstFrame) {
      const d = image.data;
      for (let i = 0; i < d.length; i += 4) if (d[i] | d[i + 1] | d[i + 2]) { window.firstFrame = performance.now(); break; }
    }
    return put.call(this, image, ...rest);
  };
  addEventListener('DOMContentLoaded', () => window.kivo.ready.then(() => {
    window.readyAt = performance.now();
    window.kivo.start();
  }));
})()"""


# Before the page's own scripts: the time of each picture drawn, and of each
# callback of SDL's audio node with the output time of its buffer and of
# the first sample that sounds after a silent buffer.
SOUND_WATCH = """(() => {
  window.pictureTimes = [];
  window.soundCallbacks = [];
  window.canvasBusy = 0;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...a) {
    const now = performance.now();
    const times = window.pictureTimes;
    if (!times.length || now - times[times.length - 1] > 1) times.push(now);
    put.apply(this, a);
    window.canvasBusy += performance.now() - now;
  };
  const handler = Object.getOwnPropertyDescriptor(ScriptProcessorNode.prototype, 'onaudioprocess');
  let silentBefore = true;
  Object.defineProperty(ScriptProcessorNode.prototype, 'onaudioprocess', {
    get() { return this.kivoHandler; },
    set(run) {
      this.kivoHandler = run;
      const context = this.context;
      handler.set.call(this, (e) => {
        const from = performance.now();
        run(e);
        const now = performance.now();
        const stamp = context.getOutputTimestamp();
        if (!stamp.performanceTime) return;
        const out = (t) => stamp.performanceTime + (t - stamp.contextTime) * 1000;
        const data = e.outputBuffer.getChannelData(0);
        let first = -1;
        for (let i = 0; i < data.length; i++) if (data[i] !== 0) { first = i; break; }
        const onset = silentBefore && first >= 0 ? out(e.playbackTime + first / context.sampleRate) : 0;
        silentBefore = first < 0;
        window.soundCallbacks.push([from, now, out(e.playbackTime), onset]);
      });
    },
  });
})()"""


COUNTS = "[window.kivo.busy(), window.kivo.presents(), window.kivo.sleeps(), window.canvasBusy, performance.now()]"


def transfer_size(web):
    """Every file of the web folder: the page loads them all."""
    print("transfer size (gzip -9):")
    total = 0
    for name in sorted(os.listdir(web)):
        with open(os.path.join(web, name), "rb") as f:
            data = f.read()
        packed = len(gzip.compress(data, 9, mtime=0))
        total += packed
        print(f"  {name:12} {len(data):>9} bytes, {packed:>9} gzipped")
    print(f"  all          {total:>9} bytes gzipped ({total / 1e6:.3f} MB)")


def first_frame(server, work, runs):
    print("navigation to the title's first frame (ms; ready: page, game and data loaded):")
    visits = {"first visit": [], "again": []}
    for run in range(runs):
        with chromium.Chromium(os.path.join(work, f"load-{run}")) as c:
            page = chromium.Page(c)
            page.send("Page.addScriptToEvaluateOnNewDocument", {"source": FIRST_FRAME})
            for visit in visits:
                page.navigate(server.url + "index.html?hold=1&args=--defaults")
                frame = page.evaluate("""new Promise((resolve) => { const look = () => window.firstFrame ?
                    resolve([window.readyAt, window.firstFrame]) : setTimeout(look, 5); look(); })""", True)
                visits[visit].append(frame)
                page.navigate("about:blank")
    for visit, times in visits.items():
        ready = [r for r, _ in times]
        frames = [f for _, f in times]
        print(f"  {visit:12} median {statistics.median(frames):6.0f} ms (ready {statistics.median(ready):.0f}); "
              f"runs: {', '.join(f'{f:.0f}' for f in frames)}")


def group_ticks(pid):
    """CPU ticks (user and system) of the processes in the process group
    `pid`, by Chromium's process type (its --type=, "browser" without)."""
    ticks = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace")  # Chromium retitles its children
        except OSError:
            continue
        if int(fields[2]) != pid:  # pgrp
            continue
        kind = re.search(r"--type=(\S+)", command)
        sub = re.search(r"--utility-sub-type=\S*?(\w+)\.mojom", command)
        kind = (kind.group(1) if kind else "browser") + (" " + sub.group(1) if sub else "")
        ticks[kind] = ticks.get(kind, 0) + int(fields[11]) + int(fields[12])
    return ticks


def process_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def at(started, seconds):
    time.sleep(max(0.0, started + seconds - time.monotonic()))


def present_lateness(log, window):
    """Pictures in `window` (program seconds) and how late they came after their retrace."""
    late = []
    for line in log.splitlines():
        parts = line.split()
        if len(parts) < 2:
            continue
        retrace, real = int(parts[0]), int(parts[1])
        if window[0] * 1e6 <= retrace < window[1] * 1e6:
            late.append((real - retrace) / 1000)
    return late


def window_run(server, work):
    hz = os.sysconf("SC_CLK_TCK")
    with chromium.Chromium(os.path.join(work, "run")) as c:
        page = chromium.Page(c)
        page.send("Page.addScriptToEvaluateOnNewDocument", {"source": SOUND_WATCH})
        query = urllib.parse.urlencode({"args": "--script /in/bench.txt", "env": "KIVO_PRESENT_LOG=/tmp/present.log",
                                        "hold": "1"})
        page.navigate(server.url + "index.html?" + query)
        page.evaluate(f"window.kivo.writeFile('/in/bench.txt', {json.dumps(SCRIPT)})")
        page.evaluate("window.kivo.start()", True)
        started = time.monotonic()
        marks = {}
        for name, (begin, end) in (("worm row", ROW), ("rounds", ROUNDS)):
            at(started, begin)
            b = page.evaluate(COUNTS) + [group_ticks(c.pid)]
            at(started, end)
            e = page.evaluate(COUNTS) + [group_ticks(c.pid)]
            marks[name] = (b, e)
        page.evaluate("window.kivo.exited", True)
        log = page.evaluate("new TextDecoder().decode(window.kivo.readFile('/tmp/present.log'))")
        picture_times, callbacks = page.evaluate("[window.pictureTimes, window.soundCallbacks]")
    print("the game in the page (window run):")
    browser_cpu = {}
    for name, ((busy0, presents0, sleeps0, canvas0, t0, ticks0),
               (busy1, presents1, sleeps1, canvas1, t1, ticks1)) in marks.items():
        pictures = presents1 - presents0
        wakes = sleeps1 - sleeps0
        seconds = (t1 - t0) / 1000
        work = busy1[0] - busy0[0]
        sound = (busy1[1] - busy0[1]) / seconds
        window = ROW if name == "worm row" else ROUNDS
        late = present_lateness(log, window)
        over = sum(1 for x in late if x > 4)
        by_kind = {k: 100 * (ticks1.get(k, 0) - ticks0.get(k, 0)) / hz / seconds for k in ticks1}
        browser_cpu[name] = sum(by_kind.values())
        print(f"  {name:9} {pictures / seconds:5.1f} pictures and {wakes / seconds:5.1f} wakes a second; the game's work "
              f"(its code between sleeps) {work / max(pictures, 1):.3f} ms a picture, {work / max(wakes, 1):.3f} ms a "
              f"wake, {work / seconds:.1f} ms a second; of it the canvas's draws "
              f"{(canvas1 - canvas0) / max(pictures, 1):.3f} ms a picture; the sound's callbacks {sound:.2f} ms a second")
        if late:
            print(f"  {'':9} late after the retrace: median {statistics.median(late):.2f} ms, "
                  f"worst {max(late):.2f} ms; more than 4 ms late: {over} of {len(late)} ({100 * over / len(late):.2f} %)")
        print(f"  {'':9} CPU of all of Chromium's processes: {browser_cpu[name]:.1f} % of one core ("
              + ", ".join(f"{k} {v:.1f} %" for k, v in sorted(by_kind.items(), key=lambda kv: -kv[1])) + ")")
    sound_timing(picture_times, callbacks)
    return browser_cpu


def sound_timing(pictures, callbacks):
    """The sound's delay from picture to output, and its gaps."""
    delays = []
    for started, _, _, onset in callbacks:
        before = bisect.bisect_right(pictures, started)
        if onset and before:
            delays.append(onset - pictures[before - 1])
    late = [(due - done) for _, done, due, _ in callbacks if done > due]
    print("the sound in the page (window run):")
    if delays:
        print(f"  {len(delays)} sounds after silence: picture to output median {statistics.median(delays):.1f} ms, "
              f"worst {max(delays):.1f} ms")
    print(f"  callbacks: {len(callbacks)}; finished after their buffer was due at the output (a gap): {len(late)}"
          + (f", by up to {-min(late):.1f} ms" if late else ""))


def native_cpu(build, work):
    """CPU of the native game on the worm row in a window under Xvfb, at scales 1 and 2."""
    hz = os.sysconf("SC_CLK_TCK")
    display = f":{100 + os.getpid() % 400}"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", SDL_RENDER_DRIVER="software",
               SDL_FRAMEBUFFER_ACCELERATION="0", XDG_CONFIG_HOME=os.path.join(work, "config"))
    try:
        for _ in range(100):
            if subprocess.run(["xdotool", "getmouselocation"], env=env,
                              capture_output=True).returncode == 0:
                break
            time.sleep(0.05)
        script = os.path.join(work, "native.txt")
        with open(script, "w") as f:
            f.write(f"{ROW[1] * 1000 + 500} close\n")
        for scale in (1, 2):
            game = subprocess.Popen([os.path.join(build, "kivo"), "--scale", str(scale), "--script", script, "--data",
                                     os.path.join(build, "data")], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            started = time.monotonic()
            at(started, ROW[0])
            t0 = process_ticks(game.pid)
            at(started, ROW[1])
            t1 = process_ticks(game.pid)
            game.wait()
            print(f"  native, scale {scale}: {100 * (t1 - t0) / hz / (ROW[1] - ROW[0]):.1f} % of one core")
    finally:
        xvfb.terminate()
        xvfb.wait()


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit("usage: bench/web_page.py BUILD_DIR [--runs N]")
    build = args[0]
    runs = int(args[args.index("--runs") + 1]) if "--runs" in args else 5
    web = os.path.join(build, "web")
    transfer_size(web)
    # Cross-origin isolated: the page's clock to 5 us, for the work of a picture.
    server = chromium.serve(web, isolated=True)
    with tempfile.TemporaryDirectory(prefix="kivo-web-bench-") as work:
        first_frame(server, work, runs)
        browser = window_run(server, work)
        print(f"CPU on the worm row: the browser's processes {browser['worm row']:.1f} % of one core; "
              "the native game in a window:")
        native_cpu(build, work)
    server.shutdown()


if __name__ == "__main__":
    main()
