#!/usr/bin/env python3
"""Serves a release folder (an index tree with its files) over HTTP on 127.0.0.1, with
faults on request, for the updater's demo, tests and benchmark.

    serve_release.py ROOT [--port N] [--small-drive X:BYTES]

The first line of standard output is "PORT <n>". GET /<path> answers the file ROOT/<path>
(404 when there is none, or when the path leaves ROOT), over persistent connections.

    /control?reset=1        forget the faults, counters and the log
    /control?drop=N         every N-th file request gets half its body, then the
                            connection is closed (0: never)
    /control?corrupt=P      the first request of path P (or of every path, for "*") gets
                            a body of the right length with damaged bytes, as a mirror
                            that holds a bad copy would send it; later ones the good copy
    /control?trickle=B      file bodies go out at about B bytes per second (0: at once)
    /log                    one line per file request: "<path>\\t<what happened>"
                            (ok, dropped, corrupt, missing)
    /drive                  the small drive's root ("R:\\") or nothing

--small-drive X:BYTES mounts a tmpfs of BYTES bytes and makes it drive X: of the Wine
prefix in $WINEPREFIX (a full disk for the updater to meet); both are removed when the
server ends. It needs the rights to mount; without them /drive answers nothing.
"""
import argparse
import http.server
import os
import shutil
import signal
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

lock = threading.Lock()
state = {"drop": 0, "corrupt": set(), "corrupted": set(), "trickle": 0, "count": 0, "log": []}
ROOT = ""
DRIVE = {"root": "", "mount": "", "link": ""}


def reset():
    state.update(drop=0, corrupt=set(), corrupted=set(), trickle=0, count=0, log=[])


def log(path, what):
    with lock:
        state["log"].append("%s\t%s" % (path, what))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", close=False):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(parts.path)
        if path == "/control":
            q = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
            with lock:
                if "reset" in q:
                    reset()
                if "drop" in q:
                    state["drop"] = int(q["drop"][0] or 0)
                if "corrupt" in q:
                    state["corrupt"].add(q["corrupt"][0])
                if "trickle" in q:
                    state["trickle"] = int(q["trickle"][0] or 0)
            return self.reply(200, b"ok")
        if path == "/log":
            with lock:
                body = "".join(line + "\n" for line in state["log"])
            return self.reply(200, body.encode("utf-8"))
        if path == "/drive":
            return self.reply(200, DRIVE["root"].encode("ascii"))
        self.serve_file(path)

    def serve_file(self, path):
        relative = path.lstrip("/")
        full = os.path.realpath(os.path.join(ROOT, relative))
        if not (full == ROOT or full.startswith(ROOT + os.sep)) or not os.path.isfile(full):
            log(path, "missing")
            return self.reply(404, b"<html>not found</html>")
        with lock:
            state["count"] += 1
            drop = state["drop"] and state["count"] % state["drop"] == 0
            corrupt = (not drop and path not in state["corrupted"] and
                       (path in state["corrupt"] or "*" in state["corrupt"]))
            if corrupt:
                state["corrupted"].add(path)
            trickle = state["trickle"]
        size = os.path.getsize(full)
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        if drop:
            self.send_header("Connection", "close")
        self.end_headers()
        try:
            with open(full, "rb") as f:
                if drop:
                    self.wfile.write(f.read(size // 2))
                    self.wfile.flush()
                    self.close_connection = True
                    log(path, "dropped")
                    return
                if corrupt:
                    data = bytearray(f.read())
                    for i in range(0, len(data), 997):
                        data[i] ^= 0xA5
                    self.wfile.write(bytes(data))
                    log(path, "corrupt")
                    return
                if trickle:
                    self.wfile.flush()
                    step = max(1, trickle // 10)
                    while True:
                        chunk = f.read(step)
                        if not chunk:
                            break
                        self.wfile.write(chunk)
                        self.wfile.flush()
                        time.sleep(0.1)
                else:
                    self.wfile.flush()
                    self.connection.sendfile(f)
            log(path, "ok")
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
            log(path, "aborted")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def mount_small_drive(drive):
    letter, _, size = drive.partition(":")
    prefix = os.environ.get("WINEPREFIX", "")
    if len(letter) != 1 or not size.isdigit() or not prefix:
        return
    mount = tempfile.mkdtemp(prefix="rivlo-small-drive-")
    if subprocess.call(["mount", "-t", "tmpfs", "-o", "size=%s" % size, "tmpfs", mount],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) != 0:
        os.rmdir(mount)
        return
    link = os.path.join(prefix, "dosdevices", letter.lower() + ":")
    if os.path.islink(link):
        os.unlink(link)
    os.symlink(mount, link)
    DRIVE.update(root=letter.upper() + ":\\", mount=mount, link=link)


def unmount_small_drive():
    if DRIVE["link"] and os.path.islink(DRIVE["link"]):
        os.unlink(DRIVE["link"])
    if DRIVE["mount"]:
        subprocess.call(["umount", DRIVE["mount"]], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        shutil.rmtree(DRIVE["mount"], ignore_errors=True)
    DRIVE.update(root="", mount="", link="")


def main():
    global ROOT
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("root")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--small-drive", help="X:BYTES")
    args = ap.parse_args()
    ROOT = os.path.realpath(args.root)
    if args.small_drive:
        mount_small_drive(args.small_drive)
    server = Server(("127.0.0.1", args.port), Handler)

    def stop(*_):
        unmount_small_drive()
        sys.exit(0)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    finally:
        unmount_small_drive()


if __name__ == "__main__":
    main()
