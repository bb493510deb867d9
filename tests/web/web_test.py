#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Tests of KIVO's web page in headless Chromium, against the native game.

    web_test.py GROUP WEB_DIR KIVO DATA_DIR WEB_SCRIPTS

GROUP is one of:
  Pictures  the scripts that kivo_web_scripts writes (the title, the front
            end, a two-worm match to the winner, six computer worms) run
            headless in the page and natively: the same pictures pixel for
            pixel, the same --audio-out sample for sample, the same status;
  Keys      a window run steered with real key events (DevTools'
            Input.dispatchKeyEvent) and the touch buttons: the worm-row
            cursor moves on the canvas, and the canvas of the paused match
            is the native replay of the page's own record, which the keys
            and the touch button both changed; the keys scroll nothing;
  Pads      a gamepad of the browser's Gamepad API (a stand-in that the page
            reads as a real one) gives a worm its keys with the native pad's
            codes and names, and the page's row of keys, clicked, moves the
            worm-row cursor and turns a worm on;
  Sound     the sound reaches the browser's output: silent on the menu, not
            silent once a match sounds its start;
  Settings  the kept settings survive a reload of the page;
  Online    two native machines and the page in one room of kivo-server,
            which serves the page, through a whole match: the same pictures
            on all three and in a replay of the first machine's record, while
            two other machines play their own match in a second room;
  Faults    no WebAssembly, a missing or damaged data file, storage refused,
            a refused settings file, online options, a game that ends on an
            error, and a frozen tab that goes on without a burst of frames.

WEB_DIR is the page (index.html, page.js, kivo.js, kivo.wasm, kivo.data),
KIVO the native program, DATA_DIR its data set. Every wait is for an event
or a picture; the bounds only end a run that hangs. Exits 0 when every
check passes.
"""

import base64
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import chromium  # noqa: E402

WIDTH, HEIGHT = 640, 480
SETTINGS_FILE = "/browser-storage/kivo/kivo.cfg"
# A native script's steps come this far apart, as the program tests' do.
STEP_MS = 300
# The front end is up after the title.
MENU_MS = 8000
# The longest a picture or an event is waited for: only ends a run that hangs.
BOUND_MS = 120000

# The DevTools key events of the keys the tests press: key, code, virtual key code, text.
KEYS = {
    "Space": (" ", "Space", 32, " "), "Enter": ("Enter", "Enter", 13, "\r"), "Esc": ("Escape", "Escape", 27, ""),
    "Left": ("ArrowLeft", "ArrowLeft", 37, ""), "Right": ("ArrowRight", "ArrowRight", 39, ""),
    "Down": ("ArrowDown", "ArrowDown", 40, ""), "A": ("a", "KeyA", 65, "a"), "D": ("d", "KeyD", 68, "d"),
    "C": ("c", "KeyC", 67, "c"), "NumLock": ("NumLock", "NumLock", 144, ""),
}
# The game's key codes of the same keys, for the native scripts.
CODES = {"Space": 57, "Enter": 28, "Esc": 1, "Left": 203, "Right": 205, "Down": 208, "A": 30, "D": 32, "C": 46,
         "NumLock": 69, "T<": 202, "T>": 206, "P<": 130, "P>": 131, "Row Right": 205, "Row Space": 57}
# The buttons of the Gamepad API's standard layout for the pad's keys that
# the tests press: the d-pad's left and right.
PAD_BUTTONS = {"P<": 14, "P>": 15}
# The buttons of the page's row of keys that the tests click, by their text.
ROW_BUTTONS = {"Row Right": "→", "Row Space": "Space"}


# --- Pictures and sound files -------------------------------------------------

def read_png(data):
    """An 8-bit indexed PNG as (width, height, indices, palette of (r, g, b))."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, palette = 8, b"", []
    width = height = 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if (depth, colour) != (8, 3):
                raise ValueError(f"not an 8-bit indexed PNG (depth {depth}, colour type {colour})")
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    rows, prior = [], bytearray(width)
    for y in range(height):
        kind, line = raw[y * (width + 1)], bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            a = line[x - 1] if x else 0
            b = prior[x]
            c = prior[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prior = line
    return width, height, b"".join(rows), palette


def rgb_of(picture):
    """The picture as the canvas shows it: red, green, blue, 255 for each pixel."""
    _, _, indices, palette = picture
    lut = [bytes(palette[i]) + b"\xff" if i < len(palette) else b"\0\0\0\xff" for i in range(256)]
    return b"".join(lut[i] for i in indices)


def first_pixel_difference(a, b):
    """Where two pictures (width, height, indices, palette) first differ, or ''."""
    if a[:2] != b[:2]:
        return f"{a[0]}x{a[1]} against {b[0]}x{b[1]}"
    if a[3] != b[3]:
        entry = next(i for i in range(min(len(a[3]), len(b[3]))) if a[3][i] != b[3][i]) \
            if any(x != y for x, y in zip(a[3], b[3])) else min(len(a[3]), len(b[3]))
        return f"colour register {entry} differs"
    for i, (x, y) in enumerate(zip(a[2], b[2])):
        if x != y:
            return f"pixel ({i % a[0]}, {i // a[0]}) is {x}, natively {y}"
    return ""


def wav_samples(data):
    """The header up to the samples, and the samples' bytes, of a 16-bit WAV."""
    at = 12
    while at + 8 <= len(data):
        kind, length = struct.unpack("<4sI", data[at:at + 8])
        if kind == b"data":
            return data[:at + 8], data[at + 8:at + 8 + length]
        at += 8 + length + (length & 1)
    raise ValueError("no data chunk")


# --- The native game -----------------------------------------------------------

def native_command(kivo, data_dir, script_text, out_dir, extra):
    """The command that runs the native game headless on `script_text`, its pictures in `out_dir`."""
    os.makedirs(out_dir, exist_ok=True)
    script = os.path.join(out_dir, "script.txt")
    with open(script, "w") as f:
        f.write(script_text)
    return [kivo, "--headless", "--script", script, "--shots", out_dir, "--data", data_dir, *extra]


def run_native(kivo, data_dir, script_text, out_dir, extra=()):
    """Runs the native game headless on `script_text`; returns (status, stderr)."""
    done = subprocess.run(native_command(kivo, data_dir, script_text, out_dir, extra), capture_output=True,
                          text=True, timeout=chromium.BOUND_S)
    return done.returncode, done.stderr


def shot_names(script_text):
    return [line.split()[2] for line in script_text.splitlines()
            if len(line.split()) == 3 and line.split()[1] == "shot"]


class Steps:
    """Key presses and their pictures, as a native script: each step comes
    STEP_MS after the one before, and each named picture is taken twice,
    150 ms apart, so that the colours that cycle on it are known."""

    def __init__(self, start_ms=MENU_MS):
        self.at = start_ms
        self.lines = []

    def tap(self, key):
        code = CODES[key]
        self.lines += [f"{self.at} press {code}", f"{self.at + 50} release {code}"]
        self.at += STEP_MS
        return self

    def shot(self, name):
        self.lines += [f"{self.at} shot {name}", f"{self.at + 150} shot {name}_b"]
        self.at += STEP_MS
        return self

    def text(self):
        return "\n".join(self.lines + [f"{self.at} close"]) + "\n"


def reference(out_dir, name):
    """A native picture as the canvas would show it, and the mask of its
    pixels that the canvas must show as they are (1). The colours that cycle
    in any of the run's pictures (the cursor's) are left out: the page's
    cycle runs on its own clock, and stops where its clock was when a prompt
    halts it."""
    pictures = {}
    for file in sorted(os.listdir(out_dir)):
        if file.endswith(".png"):
            with open(os.path.join(out_dir, file), "rb") as f:
                pictures[file[:-4]] = read_png(f.read())
    cycling = {i for shot, first in pictures.items() if shot + "_b" in pictures
               for i, (x, y) in enumerate(zip(first[3], pictures[shot + "_b"][3])) if x != y}
    mask = bytes(0 if i in cycling else 1 for i in pictures[name][2])
    return rgb_of(pictures[name]), mask


# --- The page ------------------------------------------------------------------

READ_FILE = """((path) => { const d = window.kivo.readFile(path); let t = '';
  for (let i = 0; i < d.length; i += 0x8000) t += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
  return btoa(t); })"""

# SHA-256 of each megabyte of a file of the page.
FILE_DIGESTS = """(async (path) => { const d = window.kivo.readFile(path); const out = [];
  for (let i = 0; i < d.length; i += 1 << 20) {
    const h = new Uint8Array(await crypto.subtle.digest('SHA-256', d.subarray(i, i + (1 << 20))));
    out.push(Array.from(h, (b) => b.toString(16).padStart(2, '0')).join(''));
  }
  return [d.length, out]; })"""

CANVAS = """(() => { const d = document.getElementById('canvas').getContext('2d').getImageData(0, 0, 640, 480).data;
  let t = ''; for (let i = 0; i < d.length; i += 0x8000) t += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
  return btoa(t); })()"""

# Resolves once the canvas shows `ref` (RGBA) wherever `mask` is 1, with 0;
# with the count of pixels that differ when the bound passes first.
WAIT_FOR_PICTURE = """((ref, mask, bound) => new Promise((resolve) => {
  const r = Uint8Array.from(atob(ref), (c) => c.charCodeAt(0));
  const m = Uint8Array.from(atob(mask), (c) => c.charCodeAt(0));
  const context = document.getElementById('canvas').getContext('2d');
  const until = performance.now() + bound;
  const look = () => {
    const d = context.getImageData(0, 0, 640, 480).data;
    let wrong = 0;
    for (let p = 0, i = 0; p < m.length; ++p, i += 4)
      if (m[p] && (d[i] !== r[i] || d[i + 1] !== r[i + 1] || d[i + 2] !== r[i + 2])) ++wrong;
    if (wrong === 0 || performance.now() > until) resolve(wrong); else setTimeout(look, 15);
  };
  look();
}))"""

# Resolves once `expression` holds, with its value; with null once the bound passes.
WAIT_FOR = """((test, bound) => new Promise((resolve) => {
  const until = performance.now() + bound;
  const look = () => { const v = test(); if (v || performance.now() > until) resolve(v || null); else setTimeout(look, 15); };
  look();
}))"""


class Kivo:
    """The page in a tab: the game's command line, its files, its canvas, keys
    and touch; the tab's viewport is the tests' own size, or with window=True
    its window's."""

    def __init__(self, chromium_, url, touch=False, window=False):
        self.page = chromium.Page(chromium_, width=None) if window else chromium.Page(chromium_)
        if touch:
            self.page.send("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 2})
        self.url = url

    def open(self, args="", hold=True, before=None, room="", env=""):
        if before:
            self.page.send("Page.addScriptToEvaluateOnNewDocument", {"source": before})
        query = "?args=" + urllib.parse.quote(args) + ("&hold=1" if hold else "") + \
            ("&env=" + urllib.parse.quote(env) if env else "")
        self.page.navigate(self.url + "index.html" + query + ("#" + room if room else ""))
        return self

    def js(self, expression, wait=False):
        return self.page.evaluate(expression, await_promise=wait)

    def ready(self):
        return self.js("window.kivo.ready.then(() => true)", wait=True)

    def write(self, path, text):
        self.js(f"window.kivo.writeFile({json.dumps(path)}, {json.dumps(text)})")

    def run(self):
        """Starts the program and waits for its status."""
        return self.js("window.kivo.start().then(() => window.kivo.exited)", wait=True)

    def start(self):
        self.js("window.kivo.start()", wait=True)

    def exited(self):
        return self.js("window.kivo.exited", wait=True)

    def read(self, path):
        return base64.b64decode(self.js(READ_FILE + f"({json.dumps(path)})"))

    def digests(self, path):
        return self.js(FILE_DIGESTS + f"({json.dumps(path)})", wait=True)

    def canvas(self):
        return base64.b64decode(self.js(CANVAS))

    def wait_for_picture(self, rgba, mask):
        """0 once the canvas shows the picture; else how many pixels differ."""
        return self.js(WAIT_FOR_PICTURE + f"({json.dumps(base64.b64encode(rgba).decode())}, "
                       f"{json.dumps(base64.b64encode(mask).decode())}, {BOUND_MS})", wait=True)

    def wait_for(self, expression):
        return self.js(WAIT_FOR + f"(() => ({expression}), {BOUND_MS})", wait=True)

    def text(self, selector):
        return self.js(f"document.querySelector({json.dumps(selector)}).textContent")

    def key(self, name, down):
        key, code, vk, text = KEYS[name]
        event = {"type": ("keyDown" if text else "rawKeyDown") if down else "keyUp", "key": key, "code": code,
                 "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk}
        if down and text:
            event["text"] = text
        self.page.send("Input.dispatchKeyEvent", event)

    def tap(self, name):
        self.key(name, True)
        self.held()
        self.key(name, False)

    def held(self):
        """Waits as long as a quick finger holds a key: a tenth of a second,
        and until the game has slept a few times since, so that its loop has
        looked at the keys between the press and the release."""
        self.wait_for(f"window.kivo.sleeps() >= {self.js('window.kivo.sleeps()') + 4} && "
                      f"performance.now() >= {self.js('performance.now()') + 100}")

    def touch(self, button, down):
        """Puts a finger on the touch button `button` (#touch-left, #touch-right) or lifts it."""
        if down:
            x, y = self.js(f"""(() => {{ const r = document.querySelector('{button}').getBoundingClientRect();
                return [r.left + r.width / 2, r.top + r.height / 2]; }})()""")
            self.touch_at = {"x": x, "y": y, "id": 1 if "left" in button else 2}
        points = [self.touch_at] if down else []
        self.page.send("Input.dispatchTouchEvent", {"type": "touchStart" if down else "touchEnd",
                                                    "touchPoints": points})

    def click(self, element, down):
        """Presses the mouse's button on `element` (a JS expression) or lets it go."""
        if down:
            self.click_at = self.js(f"""(() => {{ const r = ({element}).getBoundingClientRect();
                return [r.left + r.width / 2, r.top + r.height / 2]; }})()""")
        x, y = self.click_at
        self.page.send("Input.dispatchMouseEvent", {"type": "mousePressed" if down else "mouseReleased", "x": x, "y": y,
                                                    "button": "left", "buttons": 1 if down else 0, "clickCount": 1})

    def frames(self):
        return self.js("window.kivo.presents()")

    def wait_for_frames(self, count):
        """Waits until the page has drawn `count` more pictures."""
        return self.wait_for(f"window.kivo.presents() >= {self.frames() + count}")

    def wait_until_still(self):
        """Waits until the canvas has not changed for 300 ms."""
        return self.js("""new Promise((resolve) => { let seen = window.kivo.presents(), since = performance.now();
            const look = () => { const n = window.kivo.presents();
              if (n !== seen) { seen = n; since = performance.now(); }
              if (performance.now() - since > 300) resolve(true); else setTimeout(look, 15); };
            look(); })""", wait=True)

    def close(self):
        self.page.close()


# --- The groups -----------------------------------------------------------------

def pictures(checks, c, server, kivo, data_dir, scripts_dir, work):
    for name in ("title", "front_end", "two_worms", "six_computers"):
        with open(os.path.join(scripts_dir, name + ".txt")) as f:
            script = f.read()
        native_dir = os.path.join(work, "native-" + name)
        status, err = run_native(kivo, data_dir, script, native_dir,
                                 ["--audio-out", os.path.join(native_dir, "sound.wav"), "--defaults"])
        page = Kivo(c, server.url).open("--headless --script /in/script.txt --shots /out --audio-out /out/sound.wav "
                                        "--defaults")
        page.write("/in/script.txt", script)
        started = time.monotonic()
        web_status = page.run()
        print(f"     {name}: {time.monotonic() - started:.1f} s in the page", flush=True)
        checks.check(f"{name}: the page ends with the native status ({status})", web_status == status,
                     f"{web_status}; natively: {err.strip()}")
        shots = {}
        for shot in shot_names(script):
            with open(os.path.join(native_dir, shot + ".png"), "rb") as f:
                native = read_png(f.read())
            web = read_png(page.read(f"/out/{shot}.png"))
            shots[shot] = web
            why = first_pixel_difference(web, native)
            checks.check(f"{name}: picture {shot} is the native one, pixel for pixel", not why, why)
        with open(os.path.join(native_dir, "sound.wav"), "rb") as f:
            native_wav = f.read()
        length, digests = page.digests("/out/sound.wav")
        native_digests = [hashlib.sha256(native_wav[i:i + (1 << 20)]).hexdigest()
                          for i in range(0, len(native_wav), 1 << 20)]
        same = length == len(native_wav) and digests == native_digests
        detail = ""
        if not same:
            head, samples = wav_samples(page.read("/out/sound.wav"))
            native_head, native_samples = wav_samples(native_wav)
            at = next((i for i in range(0, min(len(samples), len(native_samples)), 2)
                       if samples[i:i + 2] != native_samples[i:i + 2]), None)
            detail = (f"header {'same' if head == native_head else 'differs'}; {len(samples) // 2} samples "
                      f"against {len(native_samples) // 2}; first difference at sample {None if at is None else at // 2}")
        checks.check(f"{name}: the sound copy is the native one, sample for sample ({len(native_wav)} bytes)",
                     same, detail)
        if name == "two_worms":
            win1, win2 = shots["win1"], shots["win2"]
            checks.check("two_worms: the pictures show the winner's colours cycling",
                         win1[2] == win2[2] and win1[3] != win2[3])
        page.close()


# The front end's keys of the window runs, each with the picture it leads
# to: worm 1 on A and D by real keys, worm 2 on the touch buttons, the menu.
KEY_STEPS = [(None, "row"), ("Right", "cursor_right"), ("Left", "cursor_back"), ("Space", "on1"),
             ("Enter", "left1"), ("A", "right1"), ("D", "keys1"), ("Right", "worm2"), ("Space", "on2"),
             ("Enter", "left2"), ("T<", "right2"), ("T>", "keys2"), ("Down", "menu")]
# Worms 1 and 2 handed to the computer, the menu.
COMPUTER_STEPS = [(None, "row"), ("C", "computer1"), ("Right", "worm2"), ("C", "computer2"), ("Down", "menu")]


def native_steps(kivo, data_dir, steps, out_dir, extra=("--defaults",)):
    """Plays `steps` natively, a picture after each key."""
    script = Steps()
    for key, name in steps:
        if key:
            script.tap(key)
        script.shot(name)
    run_native(kivo, data_dir, script.text(), out_dir, list(extra))


def walk(checks, page, steps, native_dir, what):
    """Gives the page each key of `steps` once the canvas shows the native
    picture that the key before led to."""
    for key, name in steps:
        if key in ("T<", "T>"):
            button = "#touch-left" if key == "T<" else "#touch-right"
            page.touch(button, True)
            page.held()
            page.touch(button, False)
        elif key in PAD_BUTTONS:
            page.js(f"window.testPad({PAD_BUTTONS[key]}, true)")
            page.held()
            page.js(f"window.testPad({PAD_BUTTONS[key]}, false)")
        elif key in ROW_BUTTONS:
            button = f"[...document.querySelectorAll('#keyrow button')].find((b) => b.textContent === " \
                     f"{json.dumps(ROW_BUTTONS[key])})"
            page.click(button, True)
            page.held()
            page.click(button, False)
        elif key:
            page.tap(key)
        wrong = page.wait_for_picture(*reference(native_dir, name))
        if not checks.check(f"{what}: the canvas shows {name} as natively after {key or 'the title'}", wrong == 0,
                            f"{wrong} pixels differ"):
            return False
        if not key:
            # The front end is drawn before its loop looks at the keys; once
            # its colours have cycled, the loop runs.
            page.wait_for_frames(2)
    return True


def record_keys(line):
    """The keys of a record's line of key bytes, each its bytes as one string
    ("1E", "E0 4A"): bytes that came in the same pass share a line."""
    words = line.split()
    if len(words) < 3 or words[1] != "bytes":
        return []
    found, at = [], 2
    while at < len(words):
        size = {"E0": 2, "E1": 3}.get(words[at], 1)
        found.append(" ".join(words[at:at + size]))
        at += size
    return found


def without_last(lines, press, release):
    """The record's lines less the last press of `press` and the release after it."""
    kept = list(lines)
    at = max(i for i, l in enumerate(kept) if press in record_keys(l))
    gone = next(i for i in range(at + 1, len(kept)) if release in record_keys(kept[i]))
    for i, key in ((at, press), (gone, release)):
        rest = record_keys(kept[i])
        rest.remove(key)
        kept[i] = " ".join(kept[i].split()[:2] + rest) if rest else None
    return [l for l in kept if l is not None]


def with_shot(lines, at_ms, name):
    timed = [(float(l.split()[0]), i, l) for i, l in enumerate(lines) if l and not l.startswith("#")]
    timed.append((at_ms, len(lines), f"{at_ms:.3f} shot {name}"))
    return "\n".join(l for _, _, l in sorted(timed)) + "\n"


def keys(checks, c, server, kivo, data_dir, work):
    native_dir = os.path.join(work, "native-steps")
    native_steps(kivo, data_dir, KEY_STEPS, native_dir)
    page = Kivo(c, server.url, touch=True).open("--record /out/record.txt --defaults")
    checks.check("the page shows its touch buttons on a touch screen",
                 page.js("!document.getElementById('touch').hidden"))
    # A page taller than the window, which the arrows and Space would scroll.
    page.js("document.body.style.minHeight = '300vh'")
    page.start()
    if not walk(checks, page, KEY_STEPS, native_dir, "real keys and touch"):
        return
    checks.check("the game's keys do not scroll the page", page.js("window.scrollY") == 0, str(page.js("window.scrollY")))
    # Go worms; worm 1 turns left by key, worm 2 by touch, from the start of
    # the round on; a second and a half into it, the pause.
    page.tap("Enter")
    page.key("A", True)
    page.touch("#touch-left", True)
    heard = page.wait_for("window.kivo.soundLevel() > 0.001")
    page.wait_for_frames(90)
    page.tap("NumLock")
    page.wait_until_still()
    paused = page.canvas()
    page.key("A", False)
    page.touch("#touch-left", False)
    page.tap("NumLock")
    # Esc ends the match; Down and Esc on the menu leave the game.
    page.tap("Esc")
    page.wait_for_picture(*reference(native_dir, "keys2"))
    page.tap("Down")
    page.tap("Esc")
    status = page.exited()
    checks.check("the game leaves by its own keys and ends with 0", status == 0, str(status))
    checks.check("the start signal was heard before the pause", heard is not None)
    lines = page.read("/out/record.txt").decode().splitlines()
    checks.check("the record holds the touch buttons' key bytes",
                 any("E0 4A" in record_keys(l) for l in lines) and any("E0 4E" in record_keys(l) for l in lines))
    numlock = [float(l.split()[0]) for l in lines if "45" in record_keys(l)]
    if not checks.check("the record holds the pause and its end (Num Lock twice)", len(numlock) >= 2, str(numlock)):
        return
    middle = (numlock[-2] + numlock[-1]) / 2
    replays = {}
    for variant, kept in (("all", lines), ("no key", without_last(lines, "1E", "9E")),
                          ("no touch", without_last(lines, "E0 4A", "E0 CA"))):
        out = os.path.join(work, "replay-" + variant.replace(" ", "-"))
        run_native(kivo, data_dir, with_shot(kept, middle, "paused"), out, ["--defaults"])
        with open(os.path.join(out, "paused.png"), "rb") as f:
            replays[variant] = read_png(f.read())
    expected = rgb_of(replays["all"])
    checks.check("the canvas of the paused match is the native replay of the page's record, pixel for pixel",
                 paused == expected,
                 f"{sum(1 for i in range(0, len(expected), 4) if paused[i:i + 3] != expected[i:i + 3])} pixels differ")
    checks.check("the held key steered worm 1 (without it the replay differs)",
                 replays["no key"][2] != replays["all"][2])
    checks.check("the held touch button steered worm 2 (without it the replay differs)",
                 replays["no touch"][2] != replays["all"][2])
    page.close()


# A gamepad in the standard layout, plugged in as the page loads, as the
# browser's Gamepad API shows one: window.testPad(button, down) presses and
# releases its buttons.
TEST_PAD = """(() => {
  const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
  const pad = { id: 'KIVO test pad', index: 0, mapping: 'standard', connected: true, timestamp: 1,
                axes: [0, 0, 0, 0], buttons };
  navigator.getGamepads = () => [pad, null, null, null];
  window.testPad = (button, down) => {
    buttons[button] = { pressed: down, touched: down, value: down ? 1 : 0 };
    pad.timestamp += 1;
  };
  addEventListener('DOMContentLoaded', () => {
    const plugged = new Event('gamepadconnected');
    plugged.gamepad = pad;
    dispatchEvent(plugged);
  });
})()"""
# Worm 1 given the pad's d-pad, left and right; worm 2 turned on from the
# row of keys.
PAD_STEPS = [(None, "row"), ("Space", "on1"), ("Enter", "left1"), ("P<", "right1"), ("P>", "keys1"),
             ("Row Right", "worm2"), ("Row Space", "on2")]


def pads(checks, c, server, kivo, data_dir, work):
    native_dir = os.path.join(work, "native-steps")
    native_steps(kivo, data_dir, PAD_STEPS, native_dir)
    page = Kivo(c, server.url).open("--defaults", before=TEST_PAD)
    page.js("document.getElementById('keys').click()")
    checks.check("the keys button shows the row of keys", page.js("!document.getElementById('keyrow').hidden"))
    page.start()
    walk(checks, page, PAD_STEPS, native_dir, "a gamepad and the row of keys")
    page.close()


def sound(checks, c, server, kivo, data_dir, work):
    native_dir = os.path.join(work, "native-steps")
    native_steps(kivo, data_dir, COMPUTER_STEPS, native_dir)
    # Started as a player starts it, by a key on the start overlay.
    page = Kivo(c, server.url).open("--defaults", hold=False)
    told = page.wait_for("document.getElementById('overlay-text').textContent === 'Click or press a key to play'")
    checks.check("the page asks for a key or a click before the sound may start", told)
    page.tap("Space")
    if not walk(checks, page, COMPUTER_STEPS[:1], native_dir, "sound"):
        return
    levels = page.js("""new Promise((resolve) => { const seen = []; const look = () => {
        seen.push(window.kivo.soundLevel()); if (seen.length === 20) resolve(seen); else setTimeout(look, 25); };
        look(); })""", wait=True)
    checks.check("the output is silent on the menu", max(levels) == 0, str(levels))
    if not walk(checks, page, COMPUTER_STEPS[1:], native_dir, "sound"):
        return
    page.tap("Enter")  # Go worms
    level = page.wait_for("window.kivo.soundLevel() > 0.001 && window.kivo.soundLevel()")
    checks.check("the output is not silent once the match sounds its start", level is not None, str(level))
    page.close()


def settings(checks, c, server, kivo, data_dir, work):
    native_dir = os.path.join(work, "native-steps")
    native_steps(kivo, data_dir, COMPUTER_STEPS, native_dir)
    page = Kivo(c, server.url).open("")
    page.start()
    if not walk(checks, page, COMPUTER_STEPS, native_dir, "settings"):
        return
    page.tap("Enter")  # Go worms: the match starts and the settings are kept
    kept = page.wait_for("localStorage.getItem('kivo.cfg')")
    checks.check("the settings reach the browser's storage when the match starts",
                 kept is not None and "worm 1 on" in kept and "computer" in kept, str(kept))
    page.page.reload()
    page.ready()
    restored = page.read(SETTINGS_FILE).decode()
    checks.check("after a reload the game's settings file holds the kept settings", restored == kept, restored)
    # The game starts from them: its worm row shows the two computer worms,
    # as natively with the same file.
    config = os.path.join(work, "kivo.cfg")
    with open(config, "w") as f:
        f.write(kept or "")
    native_dir = os.path.join(work, "native-kept")
    native_steps(kivo, data_dir, COMPUTER_STEPS[:1], native_dir, ["--config", config])
    page.start()
    walk(checks, page, COMPUTER_STEPS[:1], native_dir, "after a reload")
    page.close()


REFUSE_STORAGE = """Object.defineProperty(window, 'localStorage', { get() {
  throw new DOMException('The page may not keep data', 'SecurityError'); } });"""


def faults(checks, c, server, kivo, data_dir, work):
    def overlay_says(page, words):
        return page.wait_for(f"document.getElementById('overlay-text').textContent.includes({json.dumps(words)})")

    def messages_say(page, words):
        return page.wait_for(f"document.getElementById('messages').textContent.includes({json.dumps(words)})")

    page = Kivo(c, server.url).open("", before="delete window.WebAssembly;")
    checks.check("without WebAssembly the page says so", overlay_says(page, "cannot run WebAssembly"),
                 page.text("#overlay-text"))
    page.close()

    for fault, words in (("missing", "kivo.data is missing"), ("damaged", "kivo.data is damaged")):
        folder = os.path.join(work, "web-" + fault)
        shutil.copytree(server.folder, folder)
        data_file = os.path.join(folder, "kivo.data")
        if fault == "missing":
            os.remove(data_file)
        else:
            with open(data_file, "r+b") as f:
                f.seek(-1000, os.SEEK_END)
                byte = f.read(1)
                f.seek(-1000, os.SEEK_END)
                f.write(bytes([byte[0] ^ 0x40]))
        other = chromium.serve(folder)
        page = Kivo(c, other.url).open("")
        checks.check(f"a {fault} data file is told in the page", overlay_says(page, words), page.text("#overlay-text"))
        page.close()
        other.shutdown()

    native_dir = os.path.join(work, "native-steps")
    native_steps(kivo, data_dir, COMPUTER_STEPS, native_dir)
    page = Kivo(c, server.url).open("", before=REFUSE_STORAGE)
    checks.check("refused storage is told in the page", messages_say(page, "keeps no storage"))
    page.start()
    walk(checks, page, COMPUTER_STEPS[:1], native_dir, "with storage refused the game plays on")
    page.close()

    page = Kivo(c, server.url).open("")
    page.js("localStorage.setItem('kivo.cfg', 'these are not settings\\n')")
    page.page.reload()
    page.start()
    told = messages_say(page, "are not used")
    checks.check("a refused settings file is told in the page", told, page.text("#messages"))
    page.js("[...document.querySelectorAll('#messages button')].find((b) => b.textContent.includes('Forget')).click()")
    checks.check("the page's button forgets the refused settings", page.js("localStorage.getItem('kivo.cfg')") is None)
    page.close()

    # A page cannot host or search the local network; it joins by an address,
    # and one where no KIVO answers is told as natively.
    for args, status_wanted, words in (("--host", 2, "online play in the browser comes through a server"),
                                       ("--join", 2, "online play in the browser comes through a server"),
                                       ("--join 127.0.0.1:9", 1, "cannot reach a KIVO host at 127.0.0.1:9"),
                                       ("--watch 127.0.0.1:9", 1, "cannot reach a KIVO host at 127.0.0.1:9")):
        page = Kivo(c, server.url).open(args)
        page.ready()
        status = page.run()
        told = messages_say(page, words)
        checks.check(f"{args} in the page says \"{words}\" and ends with status {status_wanted}",
                     status == status_wanted and told, f"status {status}: {page.text('#messages')}")
        page.close()

    page = Kivo(c, server.url).open("--data /nowhere --defaults")
    status = page.run()
    told = overlay_says(page, "The game has ended (status")
    checks.check("a game that ends on an error says so in the page, with its lines", status != 0 and told,
                 f"status {status}: {page.text('#overlay-text')} / {page.text('#messages')}")
    page.close()

    # A tab hidden behind another and frozen there takes up the game where
    # it was once shown again: it gives up the time it lost, beyond a tenth
    # of a second, as after a stall natively, and draws no burst of the
    # frames it missed.
    page = Kivo(c, server.url).open("--defaults")
    page.start()
    if not walk(checks, page, COMPUTER_STEPS, native_dir, "a hidden tab"):
        return
    page.tap("Enter")
    page.wait_for_frames(60)
    other = chromium.Page(c)
    before = page.frames()
    page.page.send("Page.setWebLifecycleState", {"state": "frozen"})
    time.sleep(2)  # the stall itself
    page.page.send("Page.setWebLifecycleState", {"state": "active"})
    start = page.js("performance.now()")
    c.devtools.send("Target.activateTarget", {"targetId": page.page.target})
    shown = page.wait_for("document.visibilityState === 'visible'")
    page.wait_for_frames(30)
    after, end = page.frames(), page.js("performance.now()")
    # At 60 pictures a second the tenth given back is 6 of them; a burst of
    # the 2 s lost would be 120.
    most = (end - start) / 1000 * 60 + 6 + 3
    checks.check("a hidden and frozen tab, shown again, goes on without a burst of frames",
                 shown and after - before <= most, f"{after - before} pictures in {end - start:.0f} ms")
    other.close()
    page.close()


# The programs a group starts, ended with it however it ends: a server left
# running would hold the test's output open.
STARTED = []


def end_started():
    for process in STARTED:
        if process.poll() is None:
            process.kill()
            process.wait()


def start_native(kivo, data_dir, script_text, out_dir, extra):
    """Starts the native game headless on `script_text`, its console lines in `out_dir`."""
    command = native_command(kivo, data_dir, script_text, out_dir, extra)
    with open(os.path.join(out_dir, "stderr.txt"), "w") as err:
        STARTED.append(subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=err))
    return STARTED[-1]


def start_server(kivo, web_dir):
    """kivo-server on a free port of loopback, serving the page: (process, port)."""
    server = subprocess.Popen([os.path.join(os.path.dirname(kivo), "kivo-server"), "--listen", "127.0.0.1:0",
                               "--web", web_dir], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    STARTED.append(server)
    line = server.stdout.readline()
    if ", port " not in line:
        server.kill()
        raise RuntimeError(f"kivo-server did not listen: {line!r}")
    return server, int(line.split(", port ")[1].split()[0].rstrip(","))


def same_pictures(checks, what, dirs, shots):
    for shot in shots:
        pictures = []
        for d in dirs:
            with open(os.path.join(d, shot + ".png"), "rb") as f:
                pictures.append(read_png(f.read()))
        for d, picture in zip(dirs[1:], pictures[1:]):
            why = first_pixel_difference(picture, pictures[0])
            checks.check(f"{what}: {shot} of {os.path.basename(d)} is {os.path.basename(dirs[0])}'s", not why, why)


def online(checks, c, kivo, data_dir, scripts_dir, work, web_dir):
    scripts = {}
    for name in os.listdir(scripts_dir):
        with open(os.path.join(scripts_dir, name)) as f:
            scripts[name[:-4]] = f.read()
    shots = ["menu", "round", "win1", "win2", "after"]
    server, port = start_server(kivo, web_dir)
    at = f"127.0.0.1:{port}"
    record = os.path.join(work, "kitchen.rec")
    machines = {
        "kitchen0": start_native(kivo, data_dir, scripts["online_0"], os.path.join(work, "kitchen0"),
                                 ["--join", at + "/kitchen", "--expect", "3", "--record", record]),
        "kitchen1": start_native(kivo, data_dir, scripts["online_1"], os.path.join(work, "kitchen1"),
                                 ["--join", at + "/kitchen"]),
        "garden0": start_native(kivo, data_dir, scripts["garden_0"], os.path.join(work, "garden0"),
                                ["--join", at + "/garden", "--expect", "2"]),
        "garden1": start_native(kivo, data_dir, scripts["garden_1"], os.path.join(work, "garden1"),
                                ["--join", at + "/garden"]),
    }
    # The page of the server, at the room's link: it joins the room by itself.
    page = Kivo(c, f"http://{at}/").open("--headless --script /in/script.txt --shots /out", room="kitchen")
    page.write("/in/script.txt", scripts["online_2"])
    web_status = page.run()
    statuses = {name: m.wait(timeout=chromium.BOUND_S) for name, m in machines.items()}
    server.terminate()
    server.wait(timeout=chromium.BOUND_S)
    checks.check("the page plays its match to the end", web_status == 0, f"status {web_status}")
    for name, status in statuses.items():
        with open(os.path.join(work, name, "stderr.txt")) as f:
            checks.check(f"{name} plays its match to the end", status == 0, f.read())
    page_dir = os.path.join(work, "page")
    os.makedirs(page_dir)
    for shot in shots:
        with open(os.path.join(page_dir, shot + ".png"), "wb") as f:
            f.write(page.read(f"/out/{shot}.png"))
    with open(record) as f:
        replay_dir = os.path.join(work, "replay")
        status, err = run_native(kivo, data_dir, f.read(), replay_dir)
    checks.check("the record replays", status == 0, err)
    kitchen = [os.path.join(work, d) for d in ("kitchen0", "kitchen1", "page", "replay")]
    same_pictures(checks, "kitchen", kitchen, shots)
    same_pictures(checks, "garden", [os.path.join(work, d) for d in ("garden0", "garden1")], shots)
    with open(os.path.join(work, "kitchen0", "win1.png"), "rb") as a, \
            open(os.path.join(work, "garden0", "win1.png"), "rb") as b:
        checks.check("each room plays its own match", read_png(a.read())[2] != read_png(b.read())[2])
    page.close()
    play_online(checks, c, kivo, web_dir)


def play_online(checks, c, kivo, web_dir):
    """The page without a room offers Play online, which opens a new room on
    the server and shows its link and QR code; the address becomes the room's."""
    server, port = start_server(kivo, web_dir)
    page = Kivo(c, f"http://127.0.0.1:{port}/")
    page.page.navigate(page.url)
    checks.check("the page without a room offers Play online",
                 page.wait_for("!document.getElementById('play-online').hidden"))
    # The click loads the page anew: its load event, not a look in the old one, says it came.
    seen = len(page.page.devtools.events)
    page.js("setTimeout(() => document.getElementById('play-online').click(), 0)")
    page.page.devtools.event("Page.loadEventFired", page.page.session, seen)
    checks.check("Play online starts the page again to open a room",
                 "--join" in urllib.parse.unquote(page.js("location.search")))
    page.wait_for("document.getElementById('overlay-text').textContent.startsWith('Click')")
    page.tap("Space")
    room = page.wait_for("!document.getElementById('room').hidden && location.hash.slice(1)")
    link = page.text("#room-link")
    checks.check("the page shows the link of the room it opened", room and len(room) >= 8 and
                 link == f"http://127.0.0.1:{port}/#{room}", f"room {room!r}, link {link!r}")
    checks.check("and its QR code", page.js("document.getElementById('room-code').src.startsWith('data:image/')"))
    page.close()
    server.terminate()
    server.wait(timeout=chromium.BOUND_S)


def main():
    if len(sys.argv) != 6:
        sys.exit("usage: web_test.py GROUP WEB_DIR KIVO DATA_DIR WEB_SCRIPTS")
    group, web_dir, kivo, data_dir, web_scripts = sys.argv[1:]
    checks = chromium.Checks()
    with tempfile.TemporaryDirectory(prefix="kivo-web-") as work:
        server = chromium.serve(web_dir)
        with chromium.Chromium(work) as c:
            try:
                scripts_dir = os.path.join(work, "scripts")
                if group in ("Pictures", "Online"):
                    os.makedirs(scripts_dir)
                    subprocess.run([web_scripts, scripts_dir], check=True)
                if group == "Pictures":
                    pictures(checks, c, server, kivo, data_dir, scripts_dir, work)
                elif group == "Keys":
                    keys(checks, c, server, kivo, data_dir, work)
                elif group == "Pads":
                    pads(checks, c, server, kivo, data_dir, work)
                elif group == "Sound":
                    sound(checks, c, server, kivo, data_dir, work)
                elif group == "Settings":
                    settings(checks, c, server, kivo, data_dir, work)
                elif group == "Online":
                    online(checks, c, kivo, data_dir, scripts_dir, work, web_dir)
                elif group == "Faults":
                    faults(checks, c, server, kivo, data_dir, work)
                else:
                    sys.exit(f"web_test.py: no group {group}")
            except (RuntimeError, OSError, ValueError, subprocess.SubprocessError) as e:
                checks.check(f"{group} runs to its end", False, "\n".join([str(e)] + c.last_words()))
            finally:
                end_started()
        server.shutdown()
    print(f"{checks.passed} passed, {checks.failed} failed")
    sys.exit(0 if checks.failed == 0 else 1)


if __name__ == "__main__":
    main()
