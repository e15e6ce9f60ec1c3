#!/usr/bin/env python3
"""The statistics server of the tests (127.0.0.1 only).

Every GET other than /control and /rows is a statistics request. A query that starts
with "param=" is an encoded row: its value is percent-decoded, "#" turned back into "+",
base64-decoded, the 16-byte frame checked (magic 0x4B494445, header size 16, length,
version 1) and the zlib data inflated into "name=value&..." (percent-encoded UTF-8).
Any other query is a plain row "name=value&..." (percent-encoded ANSI bytes).

    /control?mode=200|404|500|stall|close[&count=N]   answer mode for the next N
                                                       requests (0: until changed)
    /control?reset=1                                   forget rows, mode 200
    /rows        one line per request received:
                 kind TAB status TAB error TAB items TAB raw query
                 (items "k=v&k=v" with k and v percent-encoded bytes)

A row that cannot be decoded is answered 400 and recorded with its error.
"""
import base64
import binascii
import http.server
import struct
import sys
import threading
import time
import urllib.parse
import zlib

lock = threading.Lock()
state = {"mode": "200", "count": 0, "rows": []}


def q(b):
    return urllib.parse.quote_from_bytes(b, safe="")


def items_line(pairs):
    return "&".join(q(k) + "=" + q(v) for k, v in pairs)


def split_items(raw):
    pairs = []
    for item in raw.split(b"&"):
        if not item:
            continue
        k, _, v = item.partition(b"=")
        pairs.append((urllib.parse.unquote_to_bytes(k), urllib.parse.unquote_to_bytes(v)))
    return pairs


def decode_param(value):
    text = urllib.parse.unquote_to_bytes(value).replace(b"#", b"+")
    try:
        frame = base64.b64decode(text, validate=True)
    except binascii.Error as e:
        raise ValueError("base64: %s" % e)
    if len(frame) < 16:
        raise ValueError("short frame")
    magic, header, packed, version = struct.unpack("<IIII", frame[:16])
    if magic != 0x4B494445 or header != 16 or version != 1 or len(frame) != 16 + packed:
        raise ValueError("bad frame")
    return split_items(zlib.decompress(frame[16:]))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def answer(self, status, body=b""):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        if parts.path == "/control":
            args = urllib.parse.parse_qs(parts.query)
            with lock:
                if "reset" in args:
                    state.update(mode="200", count=0, rows=[])
                if "mode" in args:
                    state["mode"] = args["mode"][0]
                    state["count"] = int(args.get("count", ["0"])[0])
            return self.answer(200, b"ok")
        if parts.path == "/rows":
            with lock:
                body = "".join(r + "\n" for r in state["rows"]).encode()
            return self.answer(200, body)

        query = parts.query
        error = ""
        pairs = []
        if query.startswith("param="):
            kind = "param"
            try:
                pairs = decode_param(query[len("param="):])
            except Exception as e:  # noqa: BLE001 - any failure is the row's error
                error = str(e) or type(e).__name__
        else:
            kind = "plain"
            pairs = split_items(query.encode("latin-1"))

        with lock:
            mode = state["mode"]
            if state["count"] > 0:
                state["count"] -= 1
                if state["count"] == 0:
                    state["mode"] = "200"
        status = 400 if error else {"404": 404, "500": 500}.get(mode, 200)
        if mode == "close":
            status = 0
        elif mode == "stall":
            status = -1
        with lock:
            state["rows"].append("\t".join([kind, str(status), q(error.encode()),
                                            items_line(pairs), q(query.encode("latin-1"))]))
        if mode == "close":
            self.close_connection = True
            return
        if mode == "stall":
            time.sleep(4)
            self.close_connection = True
            return
        self.answer(status, b"ok")

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up (time-outs, connection tests) are expected


srv = Server(("127.0.0.1", 0), Handler)
print("PORT", srv.server_address[1], flush=True)
srv.serve_forever()
