#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Runs the probe of the web build's libraries in headless Chromium and
natively, and checks what both report.

    probe_test.py WEB_DIR NATIVE_PROBE

WEB_DIR holds probe.html, probe.js and probe.wasm (the emcmake build of
web/deps); NATIVE_PROBE is the same probe built natively against Debian's
-dev packages. The folder is served over HTTP on 127.0.0.1; Chromium
(Debian's /usr/bin/chromium, or $CHROMIUM) is driven over the DevTools
protocol on a pipe (tests/support/chromium.py). Every wait is for an
event: the page's load, the settling of its window.probeDone, Chromium's
exit. The bounds on them only end a run that hangs.

Exits 0 when every check passes, 1 otherwise.
"""

import base64
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
import chromium  # noqa: E402

# Only ends a run that hangs: a healthy one takes seconds.
BOUND_S = chromium.BOUND_S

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
    server = chromium.serve(folder)
    try:
        with chromium.Chromium(work) as browser:
            page = None
            try:
                page = chromium.Page(browser)
                page.navigate(server.url + "probe.html")
                report = page.evaluate("window.probeDone", await_promise=True)
                width, height, pixels = page.evaluate(CANVAS_PIXELS)
                return report, (width, height, base64.b64decode(pixels)), page.console()
            except RuntimeError as e:
                lines = page.console() if page else []
                raise RuntimeError("\n".join([str(e)] + lines + browser.last_words())) from None
    finally:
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
    checks = chromium.Checks()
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
