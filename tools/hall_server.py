#!/usr/bin/env python3
"""A stand-in for the local game hall, for tests.

    hall_server.py [--port N] [--log FILE]

Listens on 127.0.0.1 and ::1 (where available) at port N (0: any free port), prints
"port N" once listening, answers websocket upgrade requests and keeps each connection open,
silent, until the client goes. For every upgrade request it writes one line,
"<path> host=<Host> origin=<Origin>", and "closed <path>" when that client has gone: on its
standard output, as each happens, so that a test can wait for it, and appended to FILE.
"""

import argparse
import base64
import hashlib
import socket
import sys
import threading

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
LOCK = threading.Lock()


def log_to(path):
    """The line writer serve() takes: prints the line and appends it to the file at path, if
    one is given."""
    def write(line):
        with LOCK:
            print(line, flush=True)
            if path:
                with open(path, "a") as f:
                    f.write(line + "\n")
    return write


def serve(conn, log):
    """Answers one upgrade request on conn and holds the connection until the client goes;
    log(line) is called with the request line and with the closing one. Also used by
    demo_service.py."""
    with conn:
        data = b""
        while b"\r\n\r\n" not in data and len(data) < 65536:
            chunk = conn.recv(4096)
            if not chunk:
                return
            data += chunk
        lines = data.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
        parts = lines[0].split(" ")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        target = parts[1] if len(parts) > 1 else ""
        log("%s host=%s origin=%s" % (target, headers.get("host", ""), headers.get("origin", "")))
        key = headers.get("sec-websocket-key", "")
        accept = base64.b64encode(hashlib.sha1((key + GUID).encode()).digest()).decode()
        conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n\r\n" % accept)
                     .encode())
        while conn.recv(4096):
            pass
        log("closed %s" % target)


def listen(family, address, port):
    s = socket.socket(family, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if family == socket.AF_INET6:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    s.bind((address, port))
    s.listen(16)
    return s


def accept_loop(server, log):
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, log), daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log")
    args = parser.parse_args()
    servers = [listen(socket.AF_INET, "127.0.0.1", args.port)]
    port = servers[0].getsockname()[1]
    try:
        servers.append(listen(socket.AF_INET6, "::1", port))
    except OSError:
        pass  # no IPv6 loopback here
    log = log_to(args.log)
    for s in servers[1:]:
        threading.Thread(target=accept_loop, args=(s, log), daemon=True).start()
    print("port %d" % port, flush=True)
    try:
        accept_loop(servers[0], log)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
