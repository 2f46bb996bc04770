#!/usr/bin/env python3
"""Loopback HTTP(S) server and proxy of the download tests and benchmark.

    loopback_server.py http
    loopback_server.py https CERT KEY
    loopback_server.py proxy

Binds 127.0.0.1 on a free port and prints "READY <port>" once it accepts connections.
Ends by itself when its standard input closes (the test that started it ended) or after
300 seconds. Paths of the server:
    /file/NAME        "body of NAME" with a length
    /                 "index page"
    /echo             the request's path and query
    /status/N         answer N with a short body
    /nolength         a body without Content-Length (connection closed at its end)
    /zero             "ab", a zero byte, "cd"
    /stall            a 100000-byte length, 4096 bytes sent, "STALLED" printed, then
                      silence until the client goes away
    /short            a 100-byte length and 50 bytes, then the connection closes
    /long             a 10-byte length and 20 bytes on a closed connection
    /redirect/N       302 to /redirect/N-1; /redirect/0 answers "arrived"
    /goto?to=URL      302 to URL (another server, another scheme)
    /post             "TYPE|BODY" of a POST
    /big/N            N bytes (a repeating pattern) with a length
The proxy prints "PROXIED <url>" for each absolute-URI GET request and relays it to its
server.
"""
import http.client
import http.server
import os
import ssl
import sys
import threading
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body, status=200, length=True, extra=None):
        self.send_response(status)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        for key, value in (extra or {}).items():
            self.send_header(key, value)
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith("/file/"):
            self.send_body(b"body of " + path[6:].encode())
        elif path == "/":
            self.send_body(b"index page")
        elif path == "/echo":
            self.send_body(self.path.encode())
        elif path.startswith("/status/"):
            self.send_body(b"status page", status=int(path[8:]))
        elif path == "/nolength":
            self.send_body(b"no length here", length=False)
        elif path == "/zero":
            self.send_body(b"ab\0cd")
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"x" * 4096)
            self.wfile.flush()
            print("STALLED", flush=True)
            self.connection.settimeout(20)
            try:
                while self.connection.recv(1):
                    pass
            except OSError:
                pass
            self.close_connection = True
        elif path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"s" * 50)
            self.wfile.flush()
            self.close_connection = True
        elif path == "/long":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"L" * 20)
            self.wfile.flush()
            self.close_connection = True
        elif path.startswith("/redirect/"):
            n = int(path[10:])
            if n == 0:
                self.send_body(b"arrived")
            else:
                self.send_body(b"", status=302, extra={"Location": "/redirect/%d" % (n - 1)})
        elif path == "/goto":
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            self.send_body(b"", status=302, extra={"Location": query.get("to", ["/"])[0]})
        elif path.startswith("/big/"):
            size = int(path[5:])
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            block = bytes(range(256)) * 1024
            left = size
            while left > 0:
                part = block[: min(left, len(block))]
                self.wfile.write(part)
                left -= len(part)
            self.wfile.flush()
        elif path.startswith("/announce/") or path.startswith("/text/"):
            # /announce/<n>: announces n bytes and sends until the client goes away;
            # /text/<n>: n bytes of text lines without an announced length.
            announce = path.startswith("/announce/")
            size = int(path[10:] if announce else path[6:])
            self.send_response(200)
            if announce:
                self.send_header("Content-Length", str(size))
            else:
                self.send_header("Connection", "close")
            self.end_headers()
            block = b"text line\n" * 6554
            left = size
            try:
                while left > 0:
                    part = block[: min(left, len(block))]
                    self.wfile.write(part)
                    left -= len(part)
                self.wfile.flush()
            except OSError:
                pass
            self.close_connection = True
        else:
            self.send_body(b"not here", status=404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        kind = self.headers.get("Content-Type", "").encode()
        self.send_body(kind + b"|" + body)


class Proxy(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        target = urllib.parse.urlsplit(self.path)
        if not target.hostname:
            self.send_error(400)
            return
        print("PROXIED " + self.path, flush=True)
        connection = http.client.HTTPConnection(target.hostname, target.port or 80, timeout=10)
        path = target.path or "/"
        if target.query:
            path += "?" + target.query
        connection.request("GET", path)
        answer = connection.getresponse()
        body = answer.read()
        self.send_response(answer.status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        connection.close()


class QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # clients that go away mid-answer are part of the tests


def main():
    mode = sys.argv[1]
    handler = Proxy if mode == "proxy" else Handler
    server = QuietServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    if mode == "https":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("READY %d" % server.server_address[1], flush=True)

    def watch_input():
        try:
            sys.stdin.read()
        except OSError:
            pass
        os._exit(0)

    threading.Thread(target=watch_input, daemon=True).start()
    threading.Event().wait(300)
    os._exit(0)


if __name__ == "__main__":
    main()
