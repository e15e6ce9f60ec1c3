#!/usr/bin/env python3
"""The update server of the tests, with its proxies (127.0.0.1 only).

The first line of standard output is "PORT <n>", the port of the update server.
Beside it run an HTTP proxy, an HTTP proxy that wants Basic credentials, a SOCKS4
proxy, and SOCKS5 proxies without and with user/password authentication; /ports
names their ports. The proxies only connect to 127.0.0.1.

Update server:
    /ports                 lines "<name> <port>": http_proxy, http_proxy_auth,
                           socks4, socks5, socks5_auth
    /control?user=U&password=P   credentials the proxies want (percent-encoded)
    /control?reset=1       forget the log
    /log                   one line per event: "<who>\t<what>" (requests with their
                           Connection/User-Agent/Accept/Content-Type/X-Rivlo-Via headers,
                           proxy credentials received, SOCKS connects)
    /file/<name>?size=N&seed=S[&mtime=T][&status=C][&stall=K][&close=K][&length=L]
                           N pattern bytes (see Pattern below); Last-Modified of the Unix
                           time T; status C answers C with a small page instead (407 with
                           Proxy-Authenticate); stall=K sends K bytes and then nothing;
                           close=K sends K bytes and closes; length=L claims L bytes
    /echo?...              the raw query text as the body
    /answer/<status>/<size>?...   <status> with <size> pattern bytes of seed 0

Pattern: a 65,536-byte block repeated; x = (seed * 2654435761 + 1) mod 2^32, then for
each byte x = (x * 1103515245 + 12345) mod 2^32 and the byte is (x >> 16) & 0xFF.
"""
import base64
import email.utils
import http.client
import http.server
import select
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse

lock = threading.Lock()
state = {"user": b"", "password": b"", "log": []}
blocks = {}
BLOCK = 65536


def log(who, what):
    with lock:
        state["log"].append("%s\t%s" % (who, what))


def block(seed):
    with lock:
        if seed in blocks:
            return blocks[seed]
    x = (seed * 2654435761 + 1) & 0xFFFFFFFF
    out = bytearray(BLOCK)
    for i in range(BLOCK):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = (x >> 16) & 0xFF
    data = bytes(out)
    with lock:
        blocks[seed] = data
    return data


def pattern_chunks(seed, size):
    data = block(seed)
    sent = 0
    while sent < size:
        n = min(BLOCK, size - sent)
        yield data[:n]
        sent += n


def send_page(handler, status, body, headers=()):
    """A whole answer with its length, after which the connection closes."""
    handler.send_response(status)
    for k, v in headers:
        handler.send_header(k, v)
    handler.send_header("Content-Length", str(len(body)))
    handler.send_header("Connection", "close")
    handler.end_headers()
    handler.wfile.write(body)
    handler.close_connection = True


class Quiet:
    # Replies go out at once: no Nagle wait between the head and a short body.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass


class UpdateHandler(Quiet, http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self, status, body=b"", headers=()):
        send_page(self, status, body, headers)

    def record(self):
        keys = ("Connection", "User-Agent", "Accept", "Content-Type", "X-Rivlo-Via")
        heads = " ".join("%s=%s" % (k, self.headers.get(k, "")) for k in keys)
        log("server", "%s %s" % (self.path, heads))

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        args = {k: v[0] for k, v in urllib.parse.parse_qs(parts.query).items()}
        if parts.path == "/ports":
            body = "".join("%s %d\n" % (k, v) for k, v in ports.items())
            return self.answer(200, body.encode())
        if parts.path == "/control":
            q = urllib.parse.parse_qs(parts.query.encode("latin-1"))
            with lock:
                if b"reset" in q:
                    state["log"] = []
                if b"user" in q:
                    state["user"] = q[b"user"][0]
                if b"password" in q:
                    state["password"] = q[b"password"][0]
            return self.answer(200, b"ok")
        if parts.path == "/log":
            with lock:
                body = "".join(line + "\n" for line in state["log"])
            return self.answer(200, body.encode("utf-8", "replace"))
        self.record()
        if parts.path == "/echo":
            return self.answer(200, parts.query.encode("latin-1"))
        if parts.path.startswith("/answer/"):
            _, _, status, size = parts.path.split("/")[:4]
            return self.answer(int(status), b"".join(pattern_chunks(0, int(size))))
        if parts.path.startswith("/file/"):
            return self.file(args)
        return self.answer(404, b"<html>not found</html>")

    def file(self, args):
        status = int(args.get("status", "200"))
        if status != 200:
            headers = []
            if status == 407:
                headers.append(("Proxy-Authenticate", 'Basic realm="rivlo"'))
            return self.answer(status, b"<html><body>error %d</body></html>" % status, headers)
        size = int(args.get("size", "0"))
        seed = int(args.get("seed", "0"))
        stall = int(args["stall"]) if "stall" in args else None
        close = int(args["close"]) if "close" in args else None
        self.send_response(200)
        self.send_header("Content-Length", args.get("length", str(size)))
        if "mtime" in args:
            self.send_header("Last-Modified",
                             email.utils.formatdate(int(args["mtime"]), usegmt=True))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        cut = stall if stall is not None else close
        sent = 0
        try:
            for chunk in pattern_chunks(seed, size):
                if cut is not None and sent + len(chunk) >= cut:
                    self.wfile.write(chunk[:cut - sent])
                    self.wfile.flush()
                    break
                self.wfile.write(chunk)
                sent += len(chunk)
            if stall is not None:
                # Hold the connection without sending until the client gives up.
                deadline = time.time() + 120
                while time.time() < deadline:
                    r, _, _ = select.select([self.connection], [], [], 0.2)
                    if r and not self.connection.recv(1, socket.MSG_PEEK):
                        break
        except (BrokenPipeError, ConnectionResetError):
            pass


def only_loopback(host):
    return host in ("127.0.0.1", "localhost")


def proxy_handler(name, wants_auth):
    class ProxyHandler(Quiet, http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def refuse(self, status, extra=()):
            send_page(self, status, b"<html><body>proxy says %d</body></html>" % status, extra)

        def do_GET(self):
            given = self.headers.get("Proxy-Authorization", "")
            if given.startswith("Basic "):
                try:
                    raw = base64.b64decode(given[6:])
                except ValueError:
                    raw = b""
                log(name, "credentials %s" % raw.decode("latin-1"))
            if wants_auth:
                with lock:
                    want = state["user"] + b":" + state["password"]
                if given != "Basic " + base64.b64encode(want).decode():
                    return self.refuse(407, [("Proxy-Authenticate", 'Basic realm="rivlo"')])
            target = urllib.parse.urlsplit(self.path)
            if target.scheme != "http" or not only_loopback(target.hostname or ""):
                return self.refuse(403)
            conn = http.client.HTTPConnection(target.hostname, target.port or 80, timeout=30)
            headers = {k: v for k, v in self.headers.items()
                       if k.lower() not in ("proxy-authorization", "proxy-connection", "host")}
            headers["X-Rivlo-Via"] = name
            path = target.path + ("?" + target.query if target.query else "")
            conn.request("GET", path, headers=headers)
            reply = conn.getresponse()
            self.send_response(reply.status)
            for k, v in reply.getheaders():
                if k.lower() not in ("connection", "transfer-encoding"):
                    self.send_header(k, v)
            self.send_header("Connection", "close")
            self.end_headers()
            while True:
                chunk = reply.read(BLOCK)
                if not chunk:
                    break
                self.wfile.write(chunk)
            conn.close()
            self.close_connection = True

    return ProxyHandler


def relay(a, b):
    try:
        while True:
            r, _, _ = select.select([a, b], [], [], 60)
            if not r:
                return
            for s in r:
                data = s.recv(BLOCK)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        pass


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        part = sock.recv(n - len(data))
        if not part:
            raise ConnectionError("short")
        data += part
    return data


def socks5_handler(name, wants_auth):
    class Socks5(socketserver.BaseRequestHandler):
        def handle(self):
            s = self.request
            try:
                ver, n = recv_exact(s, 2)
                methods = recv_exact(s, n)
                if ver != 5:
                    return
                method = 2 if wants_auth else 0
                if method not in methods:
                    s.sendall(b"\x05\xff")
                    log(name, "no acceptable method")
                    return
                s.sendall(bytes([5, method]))
                if wants_auth:
                    _, ulen = recv_exact(s, 2)
                    user = recv_exact(s, ulen)
                    (plen,) = recv_exact(s, 1)
                    password = recv_exact(s, plen)
                    log(name, "credentials %s:%s" % (user.decode("latin-1"),
                                                     password.decode("latin-1")))
                    with lock:
                        ok = user == state["user"] and password == state["password"]
                    s.sendall(b"\x01\x00" if ok else b"\x01\x01")
                    if not ok:
                        return
                _, cmd, _, atyp = recv_exact(s, 4)
                if atyp == 1:
                    host = socket.inet_ntoa(recv_exact(s, 4))
                elif atyp == 3:
                    (hlen,) = recv_exact(s, 1)
                    host = recv_exact(s, hlen).decode("latin-1")
                else:
                    s.sendall(b"\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00")
                    return
                (port,) = struct.unpack(">H", recv_exact(s, 2))
                if cmd != 1 or not only_loopback(host):
                    s.sendall(b"\x05\x02\x00\x01\x00\x00\x00\x00\x00\x00")
                    return
                out = socket.create_connection((host, port), timeout=30)
                log(name, "connect %s:%d" % (host, port))
                s.sendall(b"\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00")
                relay(s, out)
                out.close()
            except (ConnectionError, OSError, ValueError):
                pass

    return Socks5


class Socks4(socketserver.BaseRequestHandler):
    def handle(self):
        s = self.request
        try:
            ver, cmd = recv_exact(s, 2)
            (port,) = struct.unpack(">H", recv_exact(s, 2))
            host = socket.inet_ntoa(recv_exact(s, 4))
            user = b""
            while True:
                c = recv_exact(s, 1)
                if c == b"\x00":
                    break
                user += c
            if ver != 4 or cmd != 1 or not only_loopback(host):
                s.sendall(b"\x00\x5b" + b"\x00" * 6)
                return
            out = socket.create_connection((host, port), timeout=30)
            log("socks4", "connect %s:%d user=%s" % (host, port, user.decode("latin-1")))
            s.sendall(b"\x00\x5a" + b"\x00" * 6)
            relay(s, out)
            out.close()
        except (ConnectionError, OSError):
            pass


class ThreadingHTTP(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64


class ThreadingTCP(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


ports = {}


def start(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    servers = {
        "http_proxy": ThreadingHTTP(("127.0.0.1", 0), proxy_handler("http_proxy", False)),
        "http_proxy_auth": ThreadingHTTP(("127.0.0.1", 0),
                                         proxy_handler("http_proxy_auth", True)),
        "socks4": ThreadingTCP(("127.0.0.1", 0), Socks4),
        "socks5": ThreadingTCP(("127.0.0.1", 0), socks5_handler("socks5", False)),
        "socks5_auth": ThreadingTCP(("127.0.0.1", 0), socks5_handler("socks5_auth", True)),
    }
    for name, server in servers.items():
        ports[name] = start(server)
    update = ThreadingHTTP(("127.0.0.1", 0), UpdateHandler)
    print("PORT %d" % update.server_address[1], flush=True)
    update.serve_forever()


if __name__ == "__main__":
    main()
