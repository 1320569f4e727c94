#!/usr/bin/env python3
"""The real program against a service whose every reply is too large, or with one large article.

    bench/soak/big_replies.py [--seconds N] [--bytes N] [--article BYTES] [--no-build] [--keep]

Runs the program (as scripts/soak does: a fresh home and configuration, Xvfb with openbox, stored
tokens so that it starts signed in) against a stand-in service on 127.0.0.1 that answers every
request with --bytes bytes (64 MiB + 1 by default) of a JSON array, chunked, without a length,
for --seconds (40 by default). It samples the program's RSS every 0.2 s and prints the peak
(VmHWM) and the response cache's size (cache.db and its journal); then it stops the program and
starts it again on the same home and cache for a while, and prints that start's peak and the
cache's size again.

With --article BYTES the service answers the news list with one post whose article holds that much
HTML (broken markup of the worst shapes), and everything else with 404. The script opens the post
on the dashboard (its row is clicked) and prints the GUI thread's stalls over 100 ms from the
program's latency probe. A measurement, not a test: the exit status is 0 when the runs went
through, 1 when they could not.
"""

import argparse
import importlib.machinery
import importlib.util
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
loader = importlib.machinery.SourceFileLoader("soak", str(ROOT / "scripts" / "soak"))
spec = importlib.util.spec_from_loader("soak", loader)
soak = importlib.util.module_from_spec(spec)
loader.exec_module(soak)

CHUNK = b"[" + b"0," * (1 << 19)  # about 1 MiB of a JSON array that never ends


def article_html(size):
    shapes = ["<iframe src=\"https://www.youtube.com/embed/x\">", "<iframe class=\"discord\" src=\"x\">",
              "<img src=\"x\" ", "<p>word</p>", "<div><div>", "<a href=\"https://example.com/x\">x</a>"]
    parts, total, index = [], 0, 0
    while total < size:
        part = shapes[index % len(shapes)]
        parts.append(part)
        total += len(part)
        index += 1
    return "".join(parts)[:size]


class Service(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    reply_bytes = 64 * 1024 * 1024 + 1
    article = None
    requests = 0

    def log_message(self, *args):
        pass

    def send_json(self, value, status=200):
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def answer(self):
        type(self).requests += 1
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        path = self.path.split("?")[0]
        if self.article is not None:
            if re.search(r"/news/\d+$", path):
                self.send_json({"id": 7, "title": "A long article", "content_html": self.article,
                                "source": "discord", "created_at": "2025-01-01T00:00:00Z"})
            elif path.endswith("/news"):
                self.send_json([{"id": 7, "title": "A long article", "summary": "Open me", "has_content": True,
                                 "source": "discord", "date": "2025-01-01T00:00:00Z"}])
            else:
                self.send_json({"error": "not here"}, 404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        left = self.reply_bytes
        try:
            while left > 0:
                piece = CHUNK[:left]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                left -= len(piece)
            self.wfile.write(b"0\r\n\r\n")
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = answer


class QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # the program drops the connections of the replies it refuses


def cache_bytes(session):
    """The response cache's files: a source build (a development build) keeps them in data/cache
    of its working folder, an installed one in the home's."""
    total = 0
    for folder in (session / "work" / "data" / "cache", session / "home" / ".quillane" / "cache"):
        if folder.exists():
            total += sum(p.stat().st_size for p in folder.iterdir() if p.name.startswith("cache.db"))
    return total


def peak_of(pid):
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    except OSError:
        pass
    return None


def start(session, program, desktop, port, probe):
    (session / "home" / ".quillane").mkdir(parents=True, exist_ok=True)
    (session / "home" / ".quillane" / "tokens.json").write_text(json.dumps({
        "access_token": "big", "refresh_token": "big", "expires_at": "2099-01-01T00:00:00",
        "scope": "profile:read"}))
    env = dict(desktop.env, HOME=str(session / "home"), XDG_RUNTIME_DIR=str(session / "run"),
               TMPDIR=str(session / "run"), QT_QPA_PLATFORM="xcb", QUILLANE_LATENCY_PROBE=str(probe),
               DBUS_SESSION_BUS_ADDRESS=f"unix:path={session / 'no-bus'}")
    output = open(session / f"client-{probe.stem}.out", "w")
    client = subprocess.Popen([str(program), "--config", "config.json"], cwd=session / "work", env=env,
                              stdout=output, stderr=subprocess.STDOUT)
    return client, output


def watch(client, session, seconds):
    peak_cache, end = 0, time.monotonic() + seconds
    while time.monotonic() < end and client.poll() is None:
        peak_cache = max(peak_cache, cache_bytes(session))
        time.sleep(0.2)
    return peak_of(client.pid), max(peak_cache, cache_bytes(session))


def stop(client, output):
    client.terminate()
    try:
        code = client.wait(60)
    except subprocess.TimeoutExpired:
        client.kill()
        code = "killed"
    output.close()
    return code


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=40)
    parser.add_argument("--bytes", type=int, default=64 * 1024 * 1024 + 1)
    parser.add_argument("--article", type=int)
    parser.add_argument("--restart-seconds", type=float, default=20)
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--keep", action="store_true")
    options = parser.parse_args()
    build_dir = Path(os.environ.get("QUILLANE_BUILD_DIR", ROOT / "build"))
    if not options.no_build:
        soak.build_program(build_dir)
    program = build_dir / "client" / "quillane"

    Service.reply_bytes = options.bytes
    if options.article:
        Service.article = article_html(options.article)
    server = QuietServer(("127.0.0.1", 0), Service)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    base = f"http://127.0.0.1:{port}"

    session = Path(tempfile.mkdtemp(prefix="quillane-big-"))
    for name in ("home", "work", "run"):
        (session / name).mkdir()
    (session / "run").chmod(0o700)
    (session / "work" / "chat.log").write_text("")
    (session / "work" / "config.json").write_text(json.dumps({
        "api_base_url": base, "quillane_base_url": base, "database_path": str(session / "work" / "quillane.db"),
        "chat_log_path": str(session / "work" / "chat.log"), "check_for_updates": False, "hotkeys_enabled": False,
        "ingestion_enabled": False, "market_clipboard_enabled": False, "market_price_enabled": False,
        "ocr_auto_scan_enabled": False, "tos_accepted_version": "1.1"}, indent=2))
    desktop = soak.Desktop()
    try:
        probe = session / "latency-1.json"
        client, output = start(session, program, desktop, port, probe)
        soak.say(f"program started (pid {client.pid}) on {desktop.display}, service {base}, run folder {session}")
        if options.article:
            window = soak.wait_until(lambda: desktop.find("Quillane"), 120)
            if not window:
                soak.fail("the program did not show its window")
            time.sleep(8)
            desktop.xdotool("windowactivate", "--sync", window)
            desktop.screenshot(session / "dashboard.png")
            # The news list's first row: found from the screenshot by hand once (see --keep).
            x, y = (int(v) for v in os.environ.get("BIG_REPLIES_ROW", "400,105").split(","))
            desktop.xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")
            time.sleep(8)
            desktop.screenshot(session / "article.png")
            code = stop(client, output)
            figures = json.loads(probe.read_text()) if probe.exists() else None
            soak.print_probe(figures)
            print(f"service requests: {Service.requests}; exit status {code}; screenshots in {session}")
            return 0
        peak, cache = watch(client, session, options.seconds)
        code = stop(client, output)
        print(f"first run: {options.seconds:.0f} s, every reply {options.bytes} bytes, {Service.requests} requests; "
              f"peak RSS {peak:.0f} MB, response cache at most {cache / 1e6:.1f} MB; exit status {code}")
        before = Service.requests
        client, output = start(session, program, desktop, port, session / "latency-2.json")
        peak, cache = watch(client, session, options.restart_seconds)
        code = stop(client, output)
        print(f"restart: {options.restart_seconds:.0f} s, {Service.requests - before} requests; peak RSS {peak:.0f} MB, "
              f"response cache at most {cache / 1e6:.1f} MB; exit status {code}")
        log = session / "home" / ".quillane" / "client.log"
        if log.exists():
            text = log.read_text(errors="replace")
            print(f"log: {text.count('the reply is larger than')} too-large lines, "
                  f"{text.count('whole budget')} no-room lines")
        return 0
    finally:
        desktop.close()
        server.shutdown()
        if not options.keep:
            import shutil
            shutil.rmtree(session, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
