"""Headless Chromium driven through the DevTools protocol over a pipe.

Chromium started with --remote-debugging-pipe reads protocol messages from
its descriptor 3 and writes them to its descriptor 4, each a JSON text ended
by a NUL byte: no WebSocket, no port, nothing beyond Python's own library.
"""
import json
import os
import queue
import shutil
import subprocess
import threading
import time


def find_chromium():
    return next((shutil.which(n) for n in ("chromium", "chromium-browser", "google-chrome")
                 if shutil.which(n)), None)


class ProtocolError(Exception):
    pass


class Browser:
    """One headless Chromium; `page` is a tab attached with a session."""

    def __init__(self, chromium, profile, width=1280, height=900, flags=()):
        to_child_read, self._to_child = os.pipe()
        self._from_child, from_child_write = os.pipe()

        def descriptors():
            # Descriptors 3 and 4 of the child, inheritable.
            a, b = os.dup(to_child_read), os.dup(from_child_write)
            os.dup2(a, 3)
            os.dup2(b, 4)

        self.process = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
             "--force-device-scale-factor=1", "--no-first-run", "--no-default-browser-check",
             "--remote-debugging-pipe", "--user-data-dir=" + profile,
             "--window-size=%d,%d" % (width, height), *flags, "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=descriptors, pass_fds=(3, 4))
        os.close(to_child_read)
        os.close(from_child_write)
        self._next = 0
        self._replies = {}
        self._events = queue.Queue()
        self._lock = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.session = None

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self._from_child, 1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                with self._lock:
                    self._replies[None] = None
                    self._lock.notify_all()
                return
            pending += chunk
            while b"\0" in pending:
                text, pending = pending.split(b"\0", 1)
                message = json.loads(text)
                if "id" in message:
                    with self._lock:
                        self._replies[message["id"]] = message
                        self._lock.notify_all()
                else:
                    self._events.put(message)

    def call(self, method, params=None, session=True, timeout=60):
        """Sends one command and returns its result; ProtocolError on an error."""
        with self._lock:
            self._next += 1
            number = self._next
        message = {"id": number, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self._to_child, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        with self._lock:
            while number not in self._replies:
                if None in self._replies:
                    raise ProtocolError("Chromium closed the pipe")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise ProtocolError("no answer to %s" % method)
                self._lock.wait(left)
            reply = self._replies.pop(number)
        if "error" in reply:
            raise ProtocolError("%s: %s" % (method, reply["error"].get("message")))
        return reply.get("result", {})

    def event(self, method, timeout=60):
        """The next event named `method` (others are dropped)."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise ProtocolError("no %s event" % method)
            try:
                message = self._events.get(timeout=left)
            except queue.Empty:
                continue
            if message.get("method") == method:
                return message.get("params", {})

    def navigate(self, url, timeout=60):
        """Loads `url` in the page and waits for its load event."""
        while not self._events.empty():
            self._events.get_nowait()
        self.call("Page.navigate", {"url": url})
        self.event("Page.loadEventFired", timeout)

    def open_page(self):
        target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target["targetId"], "flatten": True},
                                 session=False)["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")

    def evaluate(self, expression, timeout=60):
        """The value of a JavaScript expression (promises awaited)."""
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, timeout=timeout)
        if "exceptionDetails" in result:
            raise ProtocolError("%s: %s" % (expression[:60], result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, timeout=30, step=0.02):
        """Waits until the expression is true; returns the seconds it took."""
        start = time.monotonic()
        while True:
            if self.evaluate(expression):
                return time.monotonic() - start
            if time.monotonic() - start > timeout:
                raise ProtocolError("timed out waiting for %s" % expression)
            time.sleep(step)

    def close(self):
        try:
            self.call("Browser.close", session=False, timeout=5)
        except ProtocolError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._to_child)
