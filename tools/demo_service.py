#!/usr/bin/env python3
"""The demo service the downloader talks to, on 127.0.0.1.

    demo_service.py --root DIR [--port N] [--hall-port N] [--log FILE] [--extra | --no-extra]
                    [--chunked] [--pace B,MS] [--version TEXT] [--config-body FILE]
                    [--config-status N] [--config-silent] [--describe PROGRAM]
                    [--cert PEM --key PEM] [--drop NAME,BYTES,TIMES]

HTTP/1.1 with keep-alive on --port (default 18151; 0: any free port):
  POST /ConfigServer/AppConfig?...            the configuration naming the packages
  GET|HEAD /packages/<name>                   a file of DIR, "Range: bytes=N-" honoured
  POST /t/game/common                         a 360 report, answered {"code":0}
  POST /appstartServer/appstartController/pcdownload   a QQGame report, answered {"code":0}
and a game-hall websocket stand-in on --hall-port (default 18152; 0: any free port; -1: none).

Once listening it prints "demo-service port <P> hall <H>", then one line per request:
  config <query> <plain|chunked|silent>
  package <name> <status> range=<N|N-M|->
  report360 <body>, reportqq <body>          (CR and LF in the body written as \\r and \\n)
  hall <path> host=<Host> origin=<Origin>, hall closed <path>
  other <method> <target>
to standard output and, with --log, appended to FILE. SIGINT or SIGTERM stops it, exit 0.

--chunked sends the configuration in chunked transfer coding, split in up to three chunks;
--pace B,MS sends package bodies in pieces of B bytes MS milliseconds apart, to watch
progress; --config-body FILE answers the configuration with FILE's bytes as they are;
--config-status N answers it with status N; --config-silent never answers it.
--describe PROGRAM makes the configuration with the publisher's tool (zid-describe) once the
port is known, so that it carries each package's size and SHA-256 as they are at start-up.
--cert and --key make --port speak HTTPS with that certificate and key, and the configuration
name https package addresses; the hall stays a plain websocket.
--drop NAME,BYTES,TIMES closes the connection after BYTES body bytes of each of the first
TIMES replies with the package NAME (TIMES 0: every reply), logging "dropped <name> after
<bytes>": a network that breaks off, for the downloader's retries (at --pace's pace when
both are given).
"""

import argparse
import email.utils
import http
import http.server
import json
import os
import re
import select
import signal
import socket
import socketserver
import subprocess
import ssl
import sys
import threading
import urllib.parse

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import hall_server  # noqa: E402  (beside this file)

CONFIG_PATH = "/ConfigServer/AppConfig"
REPORT_PATHS = {"/t/game/common": "report360",
                "/appstartServer/appstartController/pcdownload": "reportqq"}
SILENT_SECONDS = 3600  # a silent configuration request is let go after this at the latest

LOG_LOCK = threading.Lock()
LOG_FILE = [None]
STOPPING = threading.Event()


def log(line):
    data = (line + "\n").encode("utf-8", "backslashreplace")
    with LOG_LOCK:
        try:
            sys.stdout.buffer.write(data)
            sys.stdout.buffer.flush()
        except OSError:
            pass  # nobody reads standard output any more; the file may still
        if LOG_FILE[0]:
            LOG_FILE[0].write(data)
            LOG_FILE[0].flush()


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    """A threaded server on 127.0.0.1 that knows its open connections, so that stopping
    can close them, and says nothing when a client goes away mid-reply."""
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, handler, options=None, address="127.0.0.1", tls=None):
        self.options = options
        self.tls = tls
        self.connections = set()
        self.connections_lock = threading.Lock()
        if ":" in address:
            self.address_family = socket.AF_INET6
        super().__init__((address, port), handler)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()

    def get_request(self):
        conn, address = super().get_request()
        if self.tls:
            # The handshake comes with the first read, on the connection's own thread: a
            # client that stalls or refuses the certificate holds up nobody else.
            conn = self.tls.wrap_socket(conn, server_side=True, do_handshake_on_connect=False)
        return conn, address

    def process_request_thread(self, request, client_address):
        with self.connections_lock:
            self.connections.add(request)
        try:
            super().process_request_thread(request, client_address)
        finally:
            with self.connections_lock:
                self.connections.discard(request)

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], OSError):
            super().handle_error(request, client_address)

    def stop(self):
        self.shutdown()
        self.server_close()
        with self.connections_lock:
            for conn in self.connections:
                try:
                    conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass


class HallHandler(socketserver.BaseRequestHandler):
    def handle(self):
        hall_server.serve(self.request, lambda line: log("hall " + line))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "demo-service"
    sys_version = ""

    def setup(self):
        super().setup()
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def log_message(self, format, *args):
        pass  # one line of our own per request instead

    def dispatch(self):
        options = self.server.options
        body = self.read_body()
        split = urllib.parse.urlsplit(self.path)
        if self.command == "POST" and split.path == CONFIG_PATH:
            self.config(split.query or "-", options)
        elif self.command in ("GET", "HEAD") and split.path.startswith("/packages/"):
            self.package(urllib.parse.unquote(split.path[len("/packages/"):]), options)
        elif self.command == "POST" and split.path in REPORT_PATHS:
            text = body.decode("utf-8", "backslashreplace")
            log("%s %s" % (REPORT_PATHS[split.path],
                           text.replace("\r", "\\r").replace("\n", "\\n")))
            self.reply(200, b'{"code":0}', [("Content-Type", "application/json")])
        else:
            log("other %s %s" % (self.command, self.path))
            self.reply(404, b"not found\n", [("Content-Type", "text/plain")])

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = do_OPTIONS = dispatch

    def read_body(self):
        length = self.headers.get("Content-Length", "0").strip() or "0"
        if not length.isdigit():
            self.close_connection = True
            return b""
        return self.rfile.read(int(length))

    def head(self, status, headers):
        try:
            phrase = http.HTTPStatus(status).phrase
        except ValueError:
            phrase = "Status"
        if self.close_connection:
            headers = headers + [("Connection", "close")]
        return ("HTTP/1.1 %d %s\r\n" % (status, phrase) +
                "".join("%s: %s\r\n" % h for h in headers) + "\r\n").encode("latin-1")

    def reply(self, status, body, headers=()):
        headers = list(headers) + [("Content-Length", str(len(body)))]
        self.connection.sendall(self.head(status, headers) +
                                (b"" if self.command == "HEAD" else body))

    def config(self, query, options):
        if options.config_silent:
            log("config %s silent" % query)
            self.hold_silent()
            return
        log("config %s %s" % (query, "chunked" if options.chunked else "plain"))
        if options.config_body is not None:
            body = options.config_body
        else:
            body = config_json(self.server.server_address[1], options.version, options.extra,
                               "https" if self.server.tls else "http")
        headers = [("Content-Type", "application/json")]
        if not options.chunked:
            self.reply(options.config_status, body, headers)
            return
        # Two or three chunks, sent together: the client takes the reply as complete when
        # its last "}" is followed by CR LF "0" CR LF CR LF.
        n = len(body)
        pieces = [p for p in (body[:n // 3], body[n // 3:2 * n // 3], body[2 * n // 3:]) if p]
        data = b"".join(b"%x\r\n%s\r\n" % (len(p), p) for p in pieces) + b"0\r\n\r\n"
        headers.append(("Transfer-Encoding", "chunked"))
        self.connection.sendall(self.head(options.config_status, headers) + data)

    def hold_silent(self):
        self.close_connection = True
        conn = self.connection
        for _ in range(SILENT_SECONDS * 5):
            if STOPPING.wait(0.2):
                return
            if select.select([conn], [], [], 0)[0]:
                try:
                    if not conn.recv(4096):
                        return  # the client gave up
                except OSError:
                    return

    def package(self, name, options):
        path = os.path.join(options.root, name)
        if "/" in name or name in ("", ".", "..") or not os.path.isfile(path):
            log("package %s 404 range=-" % name)
            self.reply(404, b"no such package\n", [("Content-Type", "text/plain")])
            return
        with open(path, "rb") as f:
            stat = os.fstat(f.fileno())
            size = stat.st_size
            headers = [("Content-Type", "application/zip"),
                       ("Last-Modified", email.utils.formatdate(stat.st_mtime, usegmt=True)),
                       ("Accept-Ranges", "bytes")]
            status, start, end, label = 200, 0, size - 1, "-"
            asked = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", "").strip())
            if asked:
                label = asked.group(0)[len("bytes="):].rstrip("-")
                start = int(asked.group(1))
                if asked.group(2):
                    end = min(end, int(asked.group(2)))
                if start >= size or end < start:
                    log("package %s 416 range=%s" % (name, label))
                    self.reply(416, b"", headers + [("Content-Range", "bytes */%d" % size)])
                    return
                status = 206
                headers.append(("Content-Range", "bytes %d-%d/%d" % (start, end, size)))
            log("package %s %d range=%s" % (name, status, label))
            count = end - start + 1
            self.connection.sendall(self.head(status, headers +
                                              [("Content-Length", str(count))]))
            if self.command == "HEAD" or count == 0:
                return
            if self.drops_now(name):
                if options.pace:
                    self.send_paced(f, start, min(count, options.drop[1]), *options.pace)
                else:
                    self.connection.sendfile(f, start, min(count, options.drop[1]))
                log("dropped %s after %d" % (name, min(count, options.drop[1])))
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
            elif options.pace:
                self.send_paced(f, start, count, *options.pace)
            else:
                self.connection.sendfile(f, start, count)

    def drops_now(self, name):
        drop = self.server.options.drop
        if drop is None or drop[0] != name:
            return False
        with DROP_LOCK:
            DROPPED[0] += 1
            return drop[2] == 0 or DROPPED[0] <= drop[2]

    def send_paced(self, f, start, count, piece, ms):
        f.seek(start)
        for _ in range((count + piece - 1) // piece):
            data = f.read(min(piece, count))
            if not data:
                break
            self.connection.sendall(data)
            count -= len(data)
            if count and STOPPING.wait(ms / 1000.0):
                self.close_connection = True
                return


def config_json(port, version, extra, scheme="http"):
    base = "%s://127.0.0.1:%d/packages/" % (scheme, port)
    config = {"zipbin": {"where": base + "tidal-main.zip", "version": version}}
    if extra:
        config["zipext"] = {"where": base + "tidal-extra.zip"}
    return json.dumps(config, ensure_ascii=False).encode("utf-8")


def described_config(program, root, port, version, extra, scheme):
    """The configuration zid-describe prints for the packages of root, at the addresses the
    plain configuration names; None (with the reason on standard error) when it failed."""
    plain = json.loads(config_json(port, version, extra, scheme))
    argv = [program, "--version", version]
    for member, name in (("zipbin", "tidal-main.zip"), ("zipext", "tidal-extra.zip")):
        if member in plain:
            argv += [os.path.join(root, name), plain[member]["where"]]
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if result.returncode != 0:
        print("demo-service: %s failed: %s" % (program, result.stderr.decode(errors="replace")),
              file=sys.stderr)
        return None
    return result.stdout


def drop_option(text):
    name, count, times = text.rsplit(",", 2)
    return (name, int(count), int(times))


DROP_LOCK = threading.Lock()
DROPPED = [0]


def pace(text):
    match = re.fullmatch(r"(\d+),(\d+)", text)
    if not match or int(match.group(1)) == 0:
        raise argparse.ArgumentTypeError("expected B,MS with B > 0")
    return int(match.group(1)), int(match.group(2))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="folder of the packages")
    parser.add_argument("--port", type=int, default=18151)
    parser.add_argument("--hall-port", type=int, default=18152)
    parser.add_argument("--log")
    parser.add_argument("--extra", action=argparse.BooleanOptionalAction, default=True)
    parser.add_argument("--chunked", action="store_true")
    parser.add_argument("--pace", type=pace)
    parser.add_argument("--version", default="v1.0.3")
    parser.add_argument("--config-body", type=argparse.FileType("rb"))
    parser.add_argument("--config-status", type=int, default=200)
    parser.add_argument("--config-silent", action="store_true")
    parser.add_argument("--describe", help="zid-describe, to make the configuration")
    parser.add_argument("--cert", help="certificate (PEM): serve HTTPS")
    parser.add_argument("--key", help="the certificate's private key (PEM)")
    parser.add_argument("--drop", type=drop_option, help="NAME,BYTES,TIMES")
    options = parser.parse_args()
    if bool(options.cert) != bool(options.key):
        parser.error("--cert and --key go together")
    if options.config_body:
        with options.config_body as f:
            options.config_body = f.read()
    options.root = os.path.realpath(options.root)
    if not os.path.isdir(options.root):
        parser.error("--root %s is not a folder" % options.root)
    if options.log:
        LOG_FILE[0] = open(options.log, "ab")

    # Handled by sigwait below; threads started from here on inherit the mask.
    stop_signals = {signal.SIGINT, signal.SIGTERM}
    signal.pthread_sigmask(signal.SIG_BLOCK, stop_signals)
    tls = None
    if options.cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        try:
            tls.load_cert_chain(options.cert, options.key)
        except OSError as e:
            print("demo-service: cannot use the certificate: %s" % e, file=sys.stderr)
            return 1
    try:
        servers = [Server(options.port, Handler, options, tls=tls)]
        if options.hall_port >= 0:
            servers.append(Server(options.hall_port, HallHandler))
    except OSError as e:
        print("demo-service: cannot listen: %s" % e, file=sys.stderr)
        return 1
    if options.hall_port >= 0:
        # The hall link asks for "localhost", which may resolve to ::1 first.
        try:
            servers.append(Server(servers[1].server_address[1], HallHandler, address="::1"))
        except OSError:
            pass  # no IPv6 loopback here
    if options.describe and options.config_body is None:
        options.config_body = described_config(options.describe, options.root,
                                               servers[0].server_address[1], options.version,
                                               options.extra, "https" if tls else "http")
        if options.config_body is None:
            return 1
    for server in servers:
        threading.Thread(target=server.serve_forever, args=(0.1,), daemon=True).start()
    hall = servers[1].server_address[1] if len(servers) > 1 else -1
    print("demo-service port %d hall %d" % (servers[0].server_address[1], hall), flush=True)

    signal.sigwait(stop_signals)
    STOPPING.set()
    for server in servers:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
