# SPDX-License-Identifier: GPL-2.0-or-later
"""Headless Chromium driven over the DevTools protocol on its debugging pipe,
in Python's standard library alone, and a static server for the pages it
loads: the web build's tests (tests/web/), its probe (web/deps/) and its
benchmarks (bench/) use it.

Chromium (Debian's /usr/bin/chromium, or $CHROMIUM) is started with
--remote-debugging-pipe: file descriptors 3 and 4, one JSON message per
NUL-terminated line. Every wait is for an event or a reply; the bound on a
wait only ends a run that hangs.
"""

import fcntl
import functools
import http.server
import json
import os
import shutil
import signal
import threading

# Only ends a run that hangs.
BOUND_S = 300


class Checks:
    """Collects named checks and prints each as it is made."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print(f"ok   {name}", flush=True)
        else:
            self.failed += 1
            print(f"FAIL {name}" + (f": {detail}" if detail else ""), flush=True)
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

    def wait(self, ready, what, bound_s=BOUND_S):
        """Waits until ready() gives something other than None, which it then returns."""
        found = []

        def done():
            if not found:
                result = ready()
                if result is not None:
                    found.append(result)
            return found or self.closed
        with self.lock:
            if not self.lock.wait_for(done, bound_s):
                raise RuntimeError(f"no {what} within {bound_s} s")
            if not found:
                raise RuntimeError(f"Chromium closed the pipe before {what}")
            return found[0]

    def send(self, method, params=None, session=None, bound_s=BOUND_S):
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
        reply = self.wait(lambda: self.replies.pop(ident, None), f"reply to {method}", bound_s)
        if "error" in reply:
            raise RuntimeError(f"{method}: {reply['error'].get('message')}")
        return reply["result"]

    def event(self, method, session, after=0):
        """The first event `method` of `session` among those from index `after` on."""
        def found():
            return next((e for e in self.events[after:] if e["method"] == method
                         and e.get("sessionId") == session), None)
        return self.wait(found, method)


def high_fd(fd):
    """fd moved to a number above 9, close-on-exec: dup2 onto 3 or 4 in the
    child then always makes a fresh descriptor that stays open."""
    moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
    os.close(fd)
    return moved


class Chromium:
    """A headless Chromium (or, with headless=False, one with windows on the
    X server of $DISPLAY) with a fresh profile in `work`; a context manager
    that closes it (and kills its process group if it will not close)."""

    def __init__(self, work, extra_args=(), headless=True):
        chromium = os.environ.get("CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
        os.makedirs(work, exist_ok=True)
        self.log_path = os.path.join(work, "chromium.log")
        args = [chromium, *(["--headless=new"] if headless else []), "--disable-gpu", "--disable-quic",
                "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--no-default-browser-check", "--disable-extensions", "--mute-audio",
                # A test cannot click before the sound starts.
                "--autoplay-policy=no-user-gesture-required",
                f"--user-data-dir={os.path.join(work, 'profile')}", "--remote-debugging-pipe", *extra_args]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        commands_r, commands_w = (high_fd(fd) for fd in os.pipe())
        replies_r, replies_w = (high_fd(fd) for fd in os.pipe())
        log = os.open(self.log_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC, 0o644)
        null = os.open(os.devnull, os.O_RDONLY | os.O_CLOEXEC)
        # Chromium's crash reporter keeps its database under the configuration
        # folder whatever the profile: that too goes in the work folder.
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_CACHE_HOME=os.path.join(work, "cache"))
        self.pid = os.posix_spawn(args[0], args, env, setsid=True, file_actions=[
            (os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, log, 1), (os.POSIX_SPAWN_DUP2, log, 2),
            (os.POSIX_SPAWN_DUP2, commands_r, 3), (os.POSIX_SPAWN_DUP2, replies_w, 4)])
        for fd in (commands_r, replies_w, log, null):
            os.close(fd)
        self.devtools = DevTools(commands_w, replies_r)

    def last_words(self):
        """Chromium's last lines of log, less its complaints that there is no D-Bus."""
        with open(self.log_path, errors="replace") as log:
            return ["chromium: " + l for l in log.read().splitlines() if "dbus" not in l.lower()][-10:]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        try:
            self.devtools.send("Browser.close", bound_s=30)
        except RuntimeError:
            pass
        done = threading.Event()

        def reap():
            os.waitpid(self.pid, 0)
            done.set()
        threading.Thread(target=reap, daemon=True).start()
        if not done.wait(60):
            os.killpg(self.pid, signal.SIGKILL)  # the group of the session it was started in
            done.wait()


class Page:
    """A tab of `chromium`, attached, with its runtime and page events on;
    its viewport `width` by `height`, or its window's when width is None."""

    def __init__(self, chromium, width=1280, height=960):
        self.devtools = chromium.devtools
        target = self.devtools.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.target = target
        self.session = self.devtools.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.send("Runtime.enable")
        self.send("Page.enable")
        if width is not None:
            self.send("Emulation.setDeviceMetricsOverride", {"width": width, "height": height,
                                                              "deviceScaleFactor": 1, "mobile": False})

    def send(self, method, params=None):
        return self.devtools.send(method, params, self.session)

    def close(self):
        self.devtools.send("Target.closeTarget", {"targetId": self.target})

    def navigate(self, url):
        """Loads `url` and waits for its load event."""
        seen = len(self.devtools.events)
        navigated = self.send("Page.navigate", {"url": url})
        if "errorText" in navigated:
            raise RuntimeError(f"{url}: {navigated['errorText']}")
        self.devtools.event("Page.loadEventFired", self.session, seen)

    def reload(self):
        seen = len(self.devtools.events)
        self.send("Page.reload")
        self.devtools.event("Page.loadEventFired", self.session, seen)

    def evaluate(self, expression, await_promise=False):
        result = self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": await_promise,
                                                "returnByValue": True})
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            thrown = details.get("exception", {})
            raise RuntimeError(thrown.get("description") or thrown.get("value") or details.get("text"))
        return result["result"].get("value")

    def console(self):
        """What the page wrote on its console and what it threw, as lines."""
        lines = []
        for e in list(self.devtools.events):
            if e.get("sessionId") != self.session:
                continue
            if e["method"] == "Runtime.consoleAPICalled":
                text = " ".join(str(a.get("value", a.get("description", ""))) for a in e["params"]["args"])
                lines.append(f"console.{e['params']['type']}: {text}")
            elif e["method"] == "Runtime.exceptionThrown":
                details = e["params"]["exceptionDetails"]
                lines.append("exception: " + (details.get("exception", {}).get("description") or details["text"]))
        return lines


def serve(folder, isolated=False):
    """Serves `folder` on a free port of 127.0.0.1 in a thread; returns the
    server (its address: server.url). An `isolated` page (cross-origin
    isolation) reads the clock to 5 us, not 100 us."""
    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                          ".wasm": "application/wasm", ".js": "text/javascript"}

        def end_headers(self):
            if isolated:
                self.send_header("Cross-Origin-Opener-Policy", "same-origin")
                self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
            super().end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
    server.url = f"http://127.0.0.1:{server.server_address[1]}/"
    server.folder = folder
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server
