#!/usr/bin/env python3
"""A file server for tests that misbehaves on request.

    fixture_server.py --root DIR [--port N] [--log FILE] [--cert PEM --key PEM]

Serves the files under DIR over HTTP/1.1 on 127.0.0.1 with Last-Modified (the file's
modification time) and Content-Length, honours "Range: bytes=N-" with 206, and keeps
connections open when the client asks for it. Once listening it prints "port N" on standard
output. Every request is appended to FILE exactly as it arrived, after a line
"#### request <n>". With --cert and --key it speaks HTTPS instead.

Query parameters of the request target change the reply (the path part names the file):
  status=N          answer with status N and a short body
  range_status=N    answer only requests that carry a Range header with status N
  status_line=TEXT  send TEXT as the status line (e.g. a malformed one)
  redirect=URL      answer 302 with Location: URL
  body=TEXT         serve TEXT instead of a file (Last-Modified: now, unless lm= is given)
  chunked=1         send the body with chunked transfer coding (no Content-Length)
  no_lm=1, no_cl=1  leave out Last-Modified or Content-Length
  lm=TEXT           send TEXT as Last-Modified
  cl=TEXT           send TEXT as Content-Length (repeat for several headers)
  ignore_range=1    answer a range request with 200 and the whole body
  range_start=K     answer a range request with 206 and data from K (whatever was asked)
  partial=K         answer every request, with a range or without, with 206 and data from K
  range_no_lm=1     leave out Last-Modified on replies to range requests
  range_lm=TEXT     send TEXT as Last-Modified on replies to range requests
  drop=N            close the connection after N body bytes
  stall=S           after stall_after=N body bytes (default 0), wait S seconds, then go on
  pace=B,MS         send the body in pieces of B bytes, MS milliseconds apart
  big_headers=N     add about N bytes of extra header lines
  once=1            status, drop and stall apply to the first request of this target only;
                    later ones are served plainly (a network or server that fails once)
  max_conn=N        answer 503 while N other requests of this path are being answered (a
                    server that takes N connections per client)
  swap_after=N      from the (N+1)th request of this path on, serve the file "<path>.next"
                    instead, with its own Last-Modified (a package replaced mid-download)

"Range: bytes=A-B" is honoured with its end too (206 with bytes A to B).
"""

import argparse
import email.utils
import os
import socket
import socketserver
import sys
import threading
import time
import urllib.parse

LOG_LOCK = threading.Lock()
COUNTER = [0]
ONCE_SEEN = set()
ACTIVE = {}  # path -> requests being answered
SEEN = {}  # path -> requests so far


def http_date(seconds):
    return email.utils.formatdate(seconds, usegmt=True)


class Handler(socketserver.BaseRequestHandler):
    def setup(self):
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""

    def read_request(self):
        while b"\r\n\r\n" not in self.buffer:
            data = self.request.recv(65536)
            if not data:
                return None
            self.buffer += data
            if len(self.buffer) > 1 << 20:
                return None
        head, _, rest = self.buffer.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        parts = lines[0].split(" ")
        if len(parts) != 3:
            return None
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0") or "0")
        while len(rest) < length:
            data = self.request.recv(65536)
            if not data:
                return None
            rest += data
        body, self.buffer = rest[:length], rest[length:]
        raw = head + b"\r\n\r\n" + body
        self.log(raw)
        return parts[0], parts[1], parts[2], headers, body

    def log(self, raw):
        if not self.server.log_path:
            return
        with LOG_LOCK:
            COUNTER[0] += 1
            with open(self.server.log_path, "ab") as log:
                log.write(b"#### request %d\n" % COUNTER[0] + raw + b"\n")

    def handle(self):
        try:
            while True:
                request = self.read_request()
                if request is None:
                    return
                if not self.answer(*request):
                    return
        except (ConnectionError, BrokenPipeError, TimeoutError):
            return

    def send_head(self, status_line, headers):
        text = status_line + "\r\n" + "".join("%s: %s\r\n" % h for h in headers) + "\r\n"
        self.request.sendall(text.encode("latin-1"))

    def answer(self, method, target, version, headers, body):
        split = urllib.parse.urlsplit(target)
        query = urllib.parse.parse_qs(split.query, keep_blank_values=True)
        if query.get("once"):
            with LOG_LOCK:
                seen = target in ONCE_SEEN
                ONCE_SEEN.add(target)
            if seen:
                for name in ("status", "drop", "stall"):
                    query.pop(name, None)
        one = lambda name, default=None: query.get(name, [default])[-1]
        keep = (version == "HTTP/1.1" and headers.get("connection", "").lower() != "close") or (
            headers.get("connection", "").lower() == "keep-alive")
        connection = [("Connection", "keep-alive" if keep else "close")]

        status = one("status") or (one("range_status") if "range" in headers else None)
        if status:
            status = int(status)
            text = b"status %d\n" % status
            self.send_head("HTTP/1.1 %d Fixture" % status,
                           [("Content-Length", str(len(text)))] + connection)
            self.request.sendall(text)
            return keep
        if one("redirect"):
            self.send_head("HTTP/1.1 302 Found",
                           [("Location", one("redirect")), ("Content-Length", "0")] + connection)
            return keep

        with LOG_LOCK:
            SEEN[split.path] = SEEN.get(split.path, 0) + 1
            order = SEEN[split.path]
            busy = ACTIVE.get(split.path, 0)
            if one("max_conn") is not None and busy >= int(one("max_conn")):
                refuse = True
            else:
                refuse = False
                ACTIVE[split.path] = busy + 1
        if refuse:
            text = b"too many connections\n"
            self.send_head("HTTP/1.1 503 Service Unavailable",
                           [("Content-Length", str(len(text)))] + connection)
            self.request.sendall(text)
            return keep
        try:
            return self.answer_file(method, split, query, one, headers, keep, connection, order)
        finally:
            with LOG_LOCK:
                ACTIVE[split.path] -= 1

    def answer_file(self, method, split, query, one, headers, keep, connection, order):
        if one("body") is not None:
            data = one("body").encode("utf-8")
            modified = time.time()
        else:
            name = urllib.parse.unquote(split.path).lstrip("/")
            if one("swap_after") is not None and order > int(one("swap_after")):
                name += ".next"
            path = os.path.normpath(os.path.join(self.server.root, name))
            if not path.startswith(self.server.root) or not os.path.isfile(path):
                self.send_head("HTTP/1.1 404 Not Found",
                               [("Content-Length", "10")] + connection)
                self.request.sendall(b"not found\n")
                return keep
            with open(path, "rb") as f:
                data = f.read()
            modified = os.stat(path).st_mtime

        total = len(data)
        start = 0
        status_line = "HTTP/1.1 200 OK"
        reply = []
        asked = headers.get("range", "")
        ranged = asked.lower().startswith("bytes=")
        end = total
        if (ranged and not one("ignore_range")) or one("partial"):
            first, _, last = asked[6:].partition("-")
            start = int(one("partial") or one("range_start", first) or "0")
            start = max(0, min(start, total))
            if ranged and last.strip().isdigit() and not one("partial") and not one("range_start"):
                end = max(start, min(int(last) + 1, total))
            status_line = "HTTP/1.1 206 Partial Content"
            reply.append(("Content-Range", "bytes %d-%d/%d" % (start, end - 1, total)))
        if one("status_line"):
            status_line = one("status_line")
        payload = data[start:end]

        stamp = one("lm") or http_date(modified)
        if ranged and one("range_lm"):
            stamp = one("range_lm")
        if not one("no_lm") and not (ranged and one("range_no_lm")):
            reply.append(("Last-Modified", stamp))
        chunked = bool(one("chunked"))
        if chunked:
            reply.append(("Transfer-Encoding", "chunked"))
        elif not one("no_cl"):
            for value in query.get("cl", [str(len(payload))]):
                reply.append(("Content-Length", value))
        if one("big_headers"):
            wanted = int(one("big_headers"))
            line = 0
            while wanted > 0:
                reply.append(("X-Padding-%d" % line, "p" * min(wanted, 1000)))
                wanted -= 1000
                line += 1
        reply.append(("Accept-Ranges", "bytes"))
        if chunked or one("no_cl") or one("drop"):
            keep = False
            connection = [("Connection", "close")]
        self.send_head(status_line, reply + connection)
        if method == "HEAD":
            return keep

        if chunked:
            self.request.sendall(b"%x\r\n" % len(payload) + payload + b"\r\n0\r\n\r\n"
                                 if payload else b"0\r\n\r\n")
            return False
        drop = int(one("drop", "-1"))
        stall = float(one("stall", "0"))
        stall_after = int(one("stall_after", "0"))
        piece, pause = 1 << 16, 0.0
        if one("pace"):
            size, ms = one("pace").split(",")
            piece, pause = int(size), int(ms) / 1000.0
        sent = 0
        limit = len(payload) if drop < 0 else min(drop, len(payload))
        while sent < limit or (stall and sent == stall_after == limit):
            if stall and sent == stall_after:
                time.sleep(stall)
                stall = 0
            end = min(limit, sent + piece)
            if stall and sent < stall_after < end:
                end = stall_after
            self.request.sendall(payload[sent:end])
            sent = end
            if pause and sent < limit:
                time.sleep(pause)
        if drop >= 0:
            try:
                self.request.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass  # the client went first
            return False
        return keep


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = Server(("127.0.0.1", args.port), Handler)
    if args.cert:
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.root = os.path.realpath(args.root)
    server.log_path = args.log
    print("port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
