#!/usr/bin/env python3
"""A real HTTP(S) server on 127.0.0.1 for the tests of the fetch service and the downloads.

    http_server.py --root FOLDER [--cert PEM --key PEM] [--log FILE]

Prints "PORT PID" on its first line once it listens, then serves until it is terminated:
  GET  /status/CODE/NAME  the file NAME of the root folder with status CODE
  GET  /redirect/NAME     302 to /NAME
  GET  /hang              never answers (until the client goes away)
  GET  /slow/NAME         the file NAME of the root folder, two seconds late
  GET  /endless/NAME      200 and a body that never ends, sent as fast as the client takes it
                          (given up after 4 GiB or ten minutes: a client slowed down by a busy
                          machine still reads past any ceiling it is meant to meet)
  GET  /endless-headers   200 and header lines that never end, as fast as the client takes them
                          (given up after 4 GiB or two minutes)
  GET  /trickle/NAME      200, a Content-Length of 10 MB, then 100 bytes every 50 ms (given up
                          after two minutes)
  GET  /hold/NAME         200, the Content-Length of the file NAME of the root folder and the first
                          half of it, then nothing more until the client goes away (given up after
                          two minutes); "held PATH" is logged once the half has been sent
  GET  /echo, POST /echo  200; the body is the request's method, content type, content length and
                          user agent on lines of their own, an empty line, then the request's body
  GET  /NAME              the file NAME of the root folder (200), or 404 with a short page
Every request line is appended to the log file on arrival, and "closed PATH" once the client of
/hang, /hold/, /endless/ or /trickle/ has gone away before the answer was whole.
"""
import argparse
import time
import http.server
import os
import select
import socketserver
import ssl
import sys
import threading

stop = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def log(self, line):
        if self.server.log:
            with open(self.server.log, "a") as f:
                f.write(line + "\n")

    def parse_request(self):
        # Logged on arrival, before the answer: a test can act while a slow answer is pending.
        ok = super().parse_request()
        if ok:
            self.log("%s %s" % (self.command, self.path))
        return ok

    def hang(self, seconds=None):
        # Answers nothing (more); notes when the client closes the connection.
        self.close_connection = True
        end = time.monotonic() + seconds if seconds else None
        while not stop.is_set() and (end is None or time.monotonic() < end):
            readable, _, _ = select.select([self.connection], [], [], 0.05)
            if readable:
                try:
                    gone = not self.connection.recv(1)
                except (OSError, ValueError):
                    gone = True
                if gone:
                    self.log("closed " + self.path)
                    return

    def send(self, status, body, headers=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def file(self, name):
        path = os.path.realpath(os.path.join(self.server.root, name))
        if not path.startswith(os.path.realpath(self.server.root) + os.sep) or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/hang":
            return self.hang()
        if path.startswith("/slow/"):
            stop.wait(2)
            body = self.file(path[len("/slow/"):])
            return self.send(200 if body is not None else 404, body or b"")
        if path.startswith("/endless/"):
            return self.stream(None, 64 * 1024, 0, 4 << 30, 600)
        if path == "/endless-headers":
            return self.endless_headers()
        if path.startswith("/hold/"):
            return self.hold(path[len("/hold/"):])
        if path.startswith("/trickle/"):
            return self.stream(10_000_000, 100, 0.05, 10_000_000, 120)
        if path == "/echo":
            return self.echo(b"")
        if path.startswith("/redirect/"):
            return self.send(302, b"", [("Location", "/" + path[len("/redirect/"):])])
        if path.startswith("/status/"):
            code, _, name = path[len("/status/"):].partition("/")
            return self.send(int(code), self.file(name) or b"")
        body = self.file(path.lstrip("/"))
        if body is None:
            return self.send(404, b"<html><body>Not found: " + path.encode() + b"</body></html>")
        self.send(200, body)

    def stream(self, length, block, pause, limit, seconds):
        # Sends until the client goes away, the limit or the time is up, whichever comes first.
        self.send_response(200)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        data = bytes(range(256)) * (block // 256) + bytes(block % 256)
        sent, end = 0, time.monotonic() + seconds
        try:
            while sent < limit and time.monotonic() < end and not stop.is_set():
                self.wfile.write(data)
                self.wfile.flush()
                sent += len(data)
                if pause:
                    time.sleep(pause)
        except (BrokenPipeError, ConnectionResetError):
            self.log("closed " + self.path)

    def hold(self, name):
        # The first half of the file, then the answer is held until the client goes away.
        body = self.file(name)
        if body is None:
            return self.send(404, b"")
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            self.log("closed " + self.path)
            return
        self.log("held " + self.path)
        self.hang(120)

    def endless_headers(self):
        self.close_connection = True
        line = b"X-More: " + b"m" * 1000 + b"\r\n"
        sent, end = 0, time.monotonic() + 120
        try:
            self.wfile.write(b"HTTP/1.1 200 OK\r\n")
            while sent < 4 << 30 and time.monotonic() < end and not stop.is_set():
                self.wfile.write(line * 64)
                self.wfile.flush()
                sent += 64 * len(line)
        except (BrokenPipeError, ConnectionResetError):
            self.log("closed " + self.path)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.echo(body)

    def echo(self, body):
        head = "%s\n%s\n%s\n%s\n\n" % (self.command, self.headers.get("Content-Type", ""),
                                       self.headers.get("Content-Length", ""),
                                       self.headers.get("User-Agent", ""))
        self.send(200, head.encode() + body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--log")
    a = ap.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.root = a.root
    server.log = a.log
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    sys.stdout.write("%d %d\n" % (server.server_address[1], os.getpid()))
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
