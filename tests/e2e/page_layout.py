#!/usr/bin/env python3
"""The summary page's layout in headless Chromium, driven through its DevTools
protocol (a small client on the standard library alone).

  page_layout.py CHROMIUM PAGE PROFILE

Prints one line per fact, "name value":
  narrow_body_width / narrow_window_width  the page's width against a 420 px window
  narrow_overflowing                       elements wider than the window that do
                                           not sit inside a scrolling box
  narrow_tables / narrow_scrolling_tables  tables, and tables whose box scrolls
  narrow_smallest_svg_text                 the smallest height of a picture's text, px
  print_keep / print_keep_avoid            boxes that hold a verdict with its table,
                                           and those the print layout keeps whole
  print_verdicts_kept                      verdict boxes inside such a box
"""
import base64
import json
import os
import socket
import struct
import subprocess
import sys
import time
import urllib.request


class DevTools:
    def __init__(self, url):
        host, rest = url[len("ws://"):].split("/", 1)
        h, p = host.split(":")
        self.sock = socket.create_connection((h, int(p)), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET /%s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (rest, host, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.sock.recv(1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError("no websocket: %r" % head)
        self.next_id = 0

    def _recv_exact(self, n):
        b = b""
        while len(b) < n:
            chunk = self.sock.recv(n - len(b))
            if not chunk:
                raise RuntimeError("connection closed")
            b += chunk
        return b

    def _send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        n = len(data)
        if n < 126:
            head = struct.pack("!BB", 0x81, 0x80 | n)
        elif n < 65536:
            head = struct.pack("!BBH", 0x81, 0x80 | 126, n)
        else:
            head = struct.pack("!BBQ", 0x81, 0x80 | 127, n)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _recv(self):
        text = b""
        while True:
            b0, b1 = self._recv_exact(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack("!H", self._recv_exact(2))[0]
            elif n == 127:
                n = struct.unpack("!Q", self._recv_exact(8))[0]
            text += self._recv_exact(n)
            if b0 & 0x80:
                return json.loads(text.decode())

    def call(self, method, **params):
        self.next_id += 1
        self._send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            m = self._recv()
            if m.get("id") == self.next_id:
                if "error" in m:
                    raise RuntimeError("%s: %s" % (method, m["error"]))
                return m.get("result", {})

    def wait_event(self, name):
        while True:
            m = self._recv()
            if m.get("method") == name:
                return m

    def evaluate(self, js):
        r = self.call("Runtime.evaluate", expression=js, returnByValue=True)
        return r["result"].get("value")


MEASURE = r"""(() => {
  const w = window.innerWidth;
  const inScroll = el => { for (let p = el.parentElement; p; p = p.parentElement)
    if (p.classList && p.classList.contains('scroll')) return true; return false; };
  let over = 0;
  for (const el of document.body.querySelectorAll('*')) {
    const r = el.getBoundingClientRect();
    if (r.right > w + 1 && !inScroll(el) && !el.closest('figure')) over++;
  }
  const tables = [...document.querySelectorAll('table')];
  const scrolling = tables.filter(t => { const b = t.parentElement;
    return b.classList.contains('scroll') && getComputedStyle(b).overflowX === 'auto' &&
           b.getBoundingClientRect().right <= w + 1; }).length;
  let smallest = 1e9;
  for (const t of document.querySelectorAll('figure svg text')) {
    const h = t.getBoundingClientRect().height; if (h > 0) smallest = Math.min(smallest, h); }
  return {body: Math.max(document.documentElement.scrollWidth, document.body.scrollWidth), window: w,
          over: over, tables: tables.length, scrolling: scrolling, svgtext: smallest};
})()"""

PRINT = r"""(() => {
  const keep = [...document.querySelectorAll('.keep')];
  const avoid = keep.filter(k => { const s = getComputedStyle(k);
    return s.breakInside === 'avoid' || s.pageBreakInside === 'avoid'; }).length;
  const verdicts = [...document.querySelectorAll('p.verdict')];
  const kept = verdicts.filter(v => v.closest('.keep') && v.closest('.keep').querySelector('table')).length;
  return {keep: keep.length, avoid: avoid, verdicts: verdicts.length, kept: kept};
})()"""


def main(argv):
    exe, page, profile = argv[1], os.path.abspath(argv[2]), argv[3]
    args = [exe, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--hide-scrollbars", "--user-data-dir=" + profile,
            "--remote-debugging-port=0", "about:blank"]
    if os.geteuid() == 0:
        args.insert(1, "--no-sandbox")
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        port_file = os.path.join(profile, "DevToolsActivePort")
        for _ in range(600):
            if os.path.exists(port_file) and open(port_file).read().count("\n") >= 1:
                break
            time.sleep(0.1)
        port = open(port_file).read().split("\n")[0].strip()
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%s/json/list" % port, timeout=30))
        url = [t for t in targets if t.get("type") == "page"][0]["webSocketDebuggerUrl"]
        dt = DevTools(url)
        dt.call("Page.enable")
        dt.call("Emulation.setDeviceMetricsOverride", width=420, height=900, deviceScaleFactor=1, mobile=True)
        dt.call("Page.navigate", url="file://" + page)
        dt.wait_event("Page.loadEventFired")
        m = dt.evaluate(MEASURE)
        print("narrow_body_width", m["body"])
        print("narrow_window_width", m["window"])
        print("narrow_overflowing", m["over"])
        print("narrow_tables", m["tables"])
        print("narrow_scrolling_tables", m["scrolling"])
        print("narrow_smallest_svg_text", round(m["svgtext"], 2))
        dt.call("Emulation.clearDeviceMetricsOverride")
        dt.call("Emulation.setEmulatedMedia", media="print")
        p = dt.evaluate(PRINT)
        print("print_keep", p["keep"])
        print("print_keep_avoid", p["avoid"])
        print("print_verdicts", p["verdicts"])
        print("print_verdicts_kept", p["kept"])
        try:
            dt.call("Browser.close")
        except Exception:
            pass
    finally:
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
