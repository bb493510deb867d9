#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Runs the probe of the web build's libraries in headless Chromium and
natively, and checks what both report.

    probe_test.py WEB_DIR NATIVE_PROBE

WEB_DIR holds probe.html, probe.js and probe.wasm (the emcmake build of
web/deps); NATIVE_PROBE is the same probe built natively against Debian's
-dev packages. The folder is served on a free port of 127.0.0.1; Chromium
(Debian's /usr/bin/chromium, or $CHROMIUM) is driven over the DevTools
protocol on a pipe (--remote-debugging-pipe: file descriptors 3 and 4, one
JSON message per NUL-terminated line). Every wait is for an event: the
page's load, the settling of its window.probeDone, Chromium's exit. The
bounds on them only end a run that hangs.

Exits 0 when every check passes, 1 otherwise.
"""

import base64
import fcntl
import functools
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

# Only ends a run that hangs: a healthy one takes seconds.
BOUND_S = 180

# The probe's picture: eight bars in the corners of the RGB cube, 80 pixels
# wide and 400 high, above ramps where pixel x of a row is
# (x & 255, 3x & 255, 255 - (x & 255)).
BARS = ["black", "blue", "green", "cyan", "red", "magenta", "yellow", "white"]
PIXELS = [((80 * i + 40, 200), (255 if i & 4 else 0, 255 if i & 2 else 0, 255 if i & 1 else 0, 255), BARS[i])
          for i in range(8)]
PIXELS += [((x, y), (x & 255, (3 * x) & 255, 255 - (x & 255), 255), f"ramp at x={x}")
           for x, y in ((0, 400), (85, 440), (255, 479), (256, 420), (639, 479))]

# soxr's HQ recipe keeps within 20 bits (VHQ within 28, but the samples are
# floats); a resampler that slips by a sample or mangles the tone is off by
# 0.06 and more. (recipe, from, to, samples out)
SOXR_CASES = [("HQ", 44100, 48000, 48000), ("HQ", 48000, 44100, 44100), ("HQ", 22050, 48000, 48000),
              ("VHQ", 44100, 48000, 48000)]
SOXR_MAX_ERROR = 1e-5


class Checks:
    """Collects named checks and prints each as it is made."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print(f"ok   {name}")
        else:
            self.failed += 1
            print(f"FAIL {name}" + (f": {detail}" if detail else ""))
        return ok


class DevTools:
    """A DevTools protocol client over Chromium's debugging pipe."""

    def __init__(self, to_browser, from_browser):
        self.out = os.fdopen(to_browser, "wb", buffering=0)
        self.inp = os.fdopen(from_browser, "rb", buffering=0)
        self.lock = threading.Condition()
        self.replies = {}
        self.events = []
        self.closed = False
        self.next_id = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        pending = b""
        while True:
            chunk = self.inp.read(1 << 16)
            if not chunk:
                break
            pending += chunk
            *messages, pending = pending.split(b"\0")
            with self.lock:
                for raw in messages:
                    message = json.loads(raw)
                    if "id" in message:
                        self.replies[message["id"]] = message
                    else:
                        self.events.append(message)
                self.lock.notify_all()
        with self.lock:
            self.closed = True
            self.lock.notify_all()

    def _wait(self, ready, what):
        """Waits until ready() gives something, which it then returns."""
        found = []

        def done():
            if not found:
                result = ready()
                if result is not None:
                    found.append(result)
            return found or self.closed
        with self.lock:
            if not self.lock.wait_for(done, BOUND_S):
                raise RuntimeError(f"no {what} within {BOUND_S} s")
            if not found:
                raise RuntimeError(f"Chromium closed the pipe before {what}")
            return found[0]

    def send(self, method, params=None, session=None):
        with self.lock:
            self.next_id += 1
            ident = self.next_id
        message = {"id": ident, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        try:
            self.out.write(json.dumps(message).encode() + b"\0")
        except BrokenPipeError:
            raise RuntimeError(f"Chromium closed the pipe before {method}") from None
        reply = self._wait(lambda: self.replies.pop(ident, None), f"reply to {method}")
        if "error" in reply:
            raise RuntimeError(f"{method}: {reply['error'].get('message')}")
        return reply["result"]

    def event(self, method, session, after=0):
        """The first event `method` of `session` among those from index `after` on."""
        def found():
            return next((e for e in self.events[after:] if e["method"] == method
                         and e.get("sessionId") == session), None)
        return self._wait(found, method)

    def evaluate(self, session, expression, await_promise=False):
        result = self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": await_promise,
                                                "returnByValue": True}, session)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            thrown = details.get("exception", {})
            raise RuntimeError(thrown.get("description") or thrown.get("value") or details.get("text"))
        return result["result"].get("value")

    def console(self, session):
        lines = []
        for e in list(self.events):
            if e.get("sessionId") != session:
                continue
            if e["method"] == "Runtime.consoleAPICalled":
                text = " ".join(str(a.get("value", a.get("description", ""))) for a in e["params"]["args"])
                lines.append(f"console.{e['params']['type']}: {text}")
            elif e["method"] == "Runtime.exceptionThrown":
                details = e["params"]["exceptionDetails"]
                lines.append("exception: " + (details.get("exception", {}).get("description") or details["text"]))
        return lines


def high_fd(fd):
    """fd moved to a number above 9, close-on-exec: dup2 onto 3 or 4 in the
    child then always makes a fresh descriptor that stays open."""
    moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
    os.close(fd)
    return moved


def start_chromium(profile, log_path):
    """Starts headless Chromium with its debugging pipe; returns (pid, DevTools)."""
    chromium = os.environ.get("CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
    args = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--no-default-browser-check", "--disable-extensions",
            # The probe opens sound without a click, as a test cannot click.
            "--autoplay-policy=no-user-gesture-required",
            f"--user-data-dir={profile}", "--remote-debugging-pipe"]
    if os.geteuid() == 0:
        args.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    commands_r, commands_w = (high_fd(fd) for fd in os.pipe())
    replies_r, replies_w = (high_fd(fd) for fd in os.pipe())
    log = os.open(log_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC, 0o644)
    null = os.open(os.devnull, os.O_RDONLY | os.O_CLOEXEC)
    # Chromium's crash reporter keeps its database under the configuration
    # folder whatever the profile: that too goes in the test's folder.
    home = os.path.dirname(profile)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"))
    pid = os.posix_spawn(args[0], args, env, setsid=True, file_actions=[
        (os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, log, 1), (os.POSIX_SPAWN_DUP2, log, 2),
        (os.POSIX_SPAWN_DUP2, commands_r, 3), (os.POSIX_SPAWN_DUP2, replies_w, 4)])
    for fd in (commands_r, replies_w, log, null):
        os.close(fd)
    return pid, DevTools(commands_w, replies_r)


def stop_chromium(pid, devtools):
    """Asks Chromium to close and waits for it; kills its process group if it will not."""
    try:
        devtools.send("Browser.close")
    except RuntimeError:
        pass
    done = threading.Event()

    def reap():
        os.waitpid(pid, 0)
        done.set()
    threading.Thread(target=reap, daemon=True).start()
    if not done.wait(BOUND_S):
        os.killpg(pid, signal.SIGKILL)  # the group of the session it was started in
        done.wait()


def serve(folder):
    """Serves `folder` on a free port of 127.0.0.1 in a thread; returns the server."""
    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                          ".wasm": "application/wasm", ".js": "text/javascript"}

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def run_native(probe, frame_path):
    """Runs the native twin under SDL's dummy drivers; returns its report."""
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    done = subprocess.run([probe, frame_path], env=env, capture_output=True, text=True, timeout=BOUND_S)
    line = next((l for l in done.stdout.splitlines() if l.startswith("probe: ")), None)
    if line is None:
        raise RuntimeError(f"the native probe printed no report (exit {done.returncode}): {done.stderr.strip()}")
    return json.loads(line[len("probe: "):])


# Reads the canvas's pixels as base64 RGBA, in pieces that String.fromCharCode takes.
CANVAS_PIXELS = """(() => {
  const canvas = document.getElementById('canvas');
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let text = '';
  for (let i = 0; i < data.length; i += 0x8000)
    text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
  return [canvas.width, canvas.height, btoa(text)];
})()"""


def run_browser(folder, work):
    """Loads the probe's page; returns (report, (width, height, rgba), console)."""
    server = serve(folder)
    log_path = os.path.join(work, "chromium.log")
    pid, devtools = start_chromium(os.path.join(work, "profile"), log_path)
    session = None
    try:
        target = devtools.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = devtools.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        devtools.send("Runtime.enable", session=session)
        devtools.send("Page.enable", session=session)
        seen = len(devtools.events)
        url = f"http://127.0.0.1:{server.server_address[1]}/probe.html"
        navigated = devtools.send("Page.navigate", {"url": url}, session)
        if "errorText" in navigated:
            raise RuntimeError(f"{url}: {navigated['errorText']}")
        devtools.event("Page.loadEventFired", session, seen)
        report = devtools.evaluate(session, "window.probeDone", await_promise=True)
        width, height, pixels = devtools.evaluate(session, CANVAS_PIXELS)
        return report, (width, height, base64.b64decode(pixels)), devtools.console(session)
    except RuntimeError as e:
        lines = devtools.console(session) if session else []
        with open(log_path, errors="replace") as log:
            # Chromium's last words, less its complaints that there is no D-Bus.
            lines += ["chromium: " + l for l in log.read().splitlines() if "dbus" not in l][-10:]
        raise RuntimeError("\n".join([str(e)] + lines)) from None
    finally:
        stop_chromium(pid, devtools)
        server.shutdown()


def first_difference(a, b, width):
    for i in range(0, min(len(a), len(b)), 4):
        if a[i:i + 4] != b[i:i + 4]:
            return f"pixel ({i // 4 % width}, {i // 4 // width}) is {tuple(a[i:i + 4])}, natively {tuple(b[i:i + 4])}"
    return f"{len(a)} bytes against {len(b)}"


def check_reports(checks, web, native, canvas, native_frame):
    width, height, pixels = canvas
    checks.check("the page's SDL draws with the emscripten driver into a 640x480 window",
                 web["video_driver"] == "emscripten" and web["window"] == [640, 480],
                 f"{web['video_driver']}, {web['window']}")
    checks.check("the canvas is 640x480", (width, height) == (640, 480), f"{width}x{height}")
    for (x, y), want, name in PIXELS:
        i = 4 * (y * width + x)
        got = tuple(pixels[i:i + 4])
        checks.check(f"canvas pixel ({x}, {y}) is the {name}", got == want, f"{got}, not {want}")
    checks.check("the canvas holds, byte for byte, the picture the native twin drew",
                 pixels == native_frame, first_difference(pixels, native_frame, width))
    checks.check("the picture read back from SDL's surface hashes (XXH3) as natively",
                 web["frame_xxh3"] == native["frame_xxh3"], f"{web['frame_xxh3']} against {native['frame_xxh3']}")
    checks.check("libpng writes the same PNG as natively (XXH3 and length)",
                 (web["png_xxh3"], web["png_bytes"]) == (native["png_xxh3"], native["png_bytes"]),
                 f"{web['png_xxh3']} ({web['png_bytes']} bytes) against "
                 f"{native['png_xxh3']} ({native['png_bytes']} bytes)")
    for side, report in (("web", web), ("native", native)):
        checks.check(f"{side}: the PNG reads back to the picture", report["png_reads_back"] is True)
        cases = {(c["recipe"], c["from"], c["to"]): c for c in report["soxr"]}
        for recipe, source, dest, length in SOXR_CASES:
            case = cases.get((recipe, source, dest))
            checks.check(f"{side}: soxr {recipe} {source} -> {dest} Hz gives {length} samples within {SOXR_MAX_ERROR}",
                         case is not None and case["out"] == length and case["max_error"] < SOXR_MAX_ERROR,
                         str(case))
        audio = report["audio"]
        checks.check(f"{side}: the audio callback runs", audio["callbacks"] >= 3 and audio["frames"] > 0, str(audio))
        # Five sleeps of 20 ms; SDL's millisecond ticks may round a little off the sum.
        checks.check(f"{side}: a loop of sleeps takes at least as long as they ask",
                     report["sleep"]["five_20ms_naps_took_ms"] >= 95, str(report["sleep"]))
    audio = web["audio"]
    checks.check("web: SDL plays through Web Audio", audio["driver"] == "emscripten", audio["driver"])
    checks.check("web: Web Audio's output buffer holds the 440 Hz tone at a quarter of full scale",
                 abs(audio["heard_hz"] - 440) < 1 and abs(audio["heard_peak"] - 0.25) < 0.01, str(audio))
    checks.check("web: the plain loop slept through the browser's event loop (Asyncify)",
                 web["sleep"]["naps_for_audio"] >= 1, str(web["sleep"]))


def main():
    if len(sys.argv) != 3:
        sys.exit(f"usage: {sys.argv[0]} WEB_DIR NATIVE_PROBE")
    folder, native_probe = sys.argv[1], sys.argv[2]
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="kivo-probe-") as work:
        frame_path = os.path.join(work, "frame.rgba")
        try:
            native = run_native(native_probe, frame_path)
            web, canvas, console = run_browser(folder, work)
        except (RuntimeError, OSError, subprocess.TimeoutExpired) as e:
            checks.check("the probe runs in Chromium and natively", False, str(e))
        else:
            for line in console:
                print(f"     {line}")
            both = checks.check("the probe reports success in Chromium and natively",
                                web.get("ok") is True and native.get("ok") is True,
                                f"web: {web.get('error')}, native: {native.get('error')}")
            if both:
                with open(frame_path, "rb") as f:
                    check_reports(checks, web, native, canvas, f.read())
    print(f"{checks.passed} passed, {checks.failed} failed")
    sys.exit(0 if checks.failed == 0 else 1)


if __name__ == "__main__":
    main()
