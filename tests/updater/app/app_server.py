#!/usr/bin/env python3
"""The update and admission server of the updater's wizard tests (127.0.0.1 only).

    app_server.py TREES_FOLDER

The first line of standard output is "PORT <n>". The same port serves:

    /tree/<name>/<path>      files of TREES_FOLDER/<name>/ (the index trees)
    /adm/<n>/demand?c=...    the admission server n (1, 2, 3): its reply as set below
    /control?reset=1         forget the rules and the log
    /control?path=P&status=C answer C with a small page for the request path P
    /control?path=P&stall=S  send the head and 16 bytes of P, then hold for S seconds
    /control?adm=N&status=C&body=B   admission server N answers C with body B
    /control?proxy=USER:PASS requests sent through the server as an HTTP proxy (an
                             absolute URI) must carry these Basic credentials, else 407
    /log                     one line per request: "<path>?<query>\t<proxied>\t<user>"

Without a rule an admission server answers 404 and a missing file 404.
"""
import base64
import http.server
import os
import socketserver
import sys
import threading
import time
import urllib.parse

lock = threading.Lock()
state = {"rules": {}, "adm": {}, "proxy": None, "log": []}


def reset():
    state["rules"] = {}
    state["adm"] = {}
    state["proxy"] = None
    state["log"] = []


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        target = self.path
        proxied = target.startswith("http://")
        if proxied:
            target = "/" + target.split("/", 3)[3] if target.count("/") >= 3 else "/"
        parsed = urllib.parse.urlsplit(target)
        path, query = parsed.path, parsed.query
        if path == "/control":
            self.control(urllib.parse.parse_qs(query, keep_blank_values=True))
            return
        if path == "/log":
            with lock:
                body = "\n".join(state["log"]).encode("utf-8")
            self.reply(200, body)
            return
        user = ""
        auth = self.headers.get("Proxy-Authorization", "")
        if auth.startswith("Basic "):
            try:
                user = base64.b64decode(auth[6:]).decode("utf-8", "replace")
            except ValueError:
                user = "?"
        with lock:
            state["log"].append("%s%s\t%d\t%s" % (path, "?" + query if query else "",
                                                  1 if proxied else 0, user))
            wanted = state["proxy"]
            rule = dict(state["rules"].get(path, {}))
        if proxied and wanted is not None and user != wanted:
            self.reply(407, b"proxy credentials wanted",
                       [("Proxy-Authenticate", 'Basic realm="tests"')])
            return
        if path.startswith("/adm/"):
            self.admission(path)
            return
        if "status" in rule:
            self.reply(int(rule["status"]), b"<html>rule</html>", [("Content-Type", "text/html")])
            return
        if not path.startswith("/tree/"):
            self.reply(404, b"no such path")
            return
        local = os.path.normpath(os.path.join(ROOT, urllib.parse.unquote(path[len("/tree/"):])))
        if not local.startswith(ROOT + os.sep) or not os.path.isfile(local):
            self.reply(404, b"no such file")
            return
        with open(local, "rb") as f:
            data = f.read()
        if "stall" in rule:
            self.send_response(200)
            self.send_header("Content-Length", str(len(data) + 1000))
            self.end_headers()
            self.wfile.write(data[:16])
            self.wfile.flush()
            end = time.time() + float(rule["stall"])
            while time.time() < end:
                time.sleep(0.05)
                with lock:
                    if path not in state["rules"]:
                        break
            return
        self.reply(200, data, [("Content-Type", "application/octet-stream")])

    def admission(self, path):
        parts = path.split("/")
        with lock:
            rule = state["adm"].get(parts[2]) if len(parts) > 3 and parts[3] == "demand" else None
        if not rule:
            self.reply(404, b"no admission server")
            return
        self.reply(rule[0], rule[1].encode("utf-8"), [("Content-Type", "text/xml")])

    def control(self, q):
        with lock:
            if "reset" in q:
                reset()
            if "path" in q:
                rule = {}
                if "status" in q:
                    rule["status"] = q["status"][0]
                if "stall" in q:
                    rule["stall"] = q["stall"][0]
                if rule:
                    state["rules"][q["path"][0]] = rule
                else:
                    state["rules"].pop(q["path"][0], None)
            if "adm" in q:
                state["adm"][q["adm"][0]] = (int(q.get("status", ["200"])[0]),
                                             q.get("body", [""])[0])
            if "proxy" in q:
                state["proxy"] = q["proxy"][0] or None
        self.reply(200, b"ok")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


ROOT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.getcwd()


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
