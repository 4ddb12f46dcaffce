#!/usr/bin/python3
"""A CDDB server for the tests, on 127.0.0.1 only.

    cddb_server.py RULES LOG

Prints its port on the first line of standard output. Every POST is appended to LOG as one
JSON object (raw body, decoded cmd/hello/proto, content type, path, HTTP version). The answer
comes from the first rule of RULES (a JSON list, read again for every request) whose "cmd"
begins the decoded command and whose "hello", when given, begins the decoded hello:
{"cmd": "cddb query", "status": 200, "body": "...", "repeat": N}. No rule: 500 over HTTP 200.
"""
import json
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

RULES, LOG = sys.argv[1], sys.argv[2]


def first(fields, name):
    values = fields.get(name, [""])
    return values[0] if values else ""


class Handler(BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length).decode("utf-8", "replace")
        fields = urllib.parse.parse_qs(raw, keep_blank_values=True)
        request = {"raw": raw, "cmd": first(fields, "cmd"), "hello": first(fields, "hello"),
                   "proto": first(fields, "proto"), "params": sorted(fields.keys()),
                   "contentType": self.headers.get("Content-Type", ""), "path": self.path,
                   "version": self.request_version}
        with open(LOG, "a", encoding="utf-8") as log:
            log.write(json.dumps(request) + "\n")
        status, body = 200, "500 Command syntax error.\r\n"
        with open(RULES, encoding="utf-8") as f:
            for rule in json.load(f):
                if request["cmd"].startswith(rule["cmd"]) and \
                        request["hello"].startswith(rule.get("hello", "")):
                    status, body = rule.get("status", 200), rule["body"] * rule.get("repeat", 1)
                    break
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=UTF-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
