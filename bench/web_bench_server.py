#!/usr/bin/env python3
"""The web of compare_external.sh: one server on 127.0.0.1 that answers, as
an origin server or as the proxy of any host, after DELAY milliseconds:
/ok/N 200, /missing/N 404, /moved/N 301 to /ok/N; anything else 404 at once
(robots.txt and the like). Prints its port, then serves until stdin ends.
"""

import http.server
import sys
import threading
import time
import urllib.parse

DELAY = float(sys.argv[1]) / 1000 if len(sys.argv) > 1 else 0.02


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, headers=()):
        body = b"" if self.command == "HEAD" else b"<p>page</p>\n"
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body) if body else 12))
        self.end_headers()
        self.wfile.write(body)

    def serve(self):
        path = urllib.parse.urlsplit(self.path).path
        parts = path.strip("/").split("/")
        if len(parts) == 2 and parts[0] in ("ok", "missing", "moved"):
            time.sleep(DELAY)
            if parts[0] == "ok":
                self.answer(200)
            elif parts[0] == "missing":
                self.answer(404)
            else:
                self.answer(301, [("Location", "/ok/" + parts[1])])
        else:
            self.answer(404)

    do_GET = serve
    do_HEAD = serve


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256

    def handle_error(self, request, client_address):
        # A client that drops a kept-alive connection is no fault of either.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


server = Server(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
print(server.server_address[1], flush=True)
sys.stdin.read()
server.shutdown()
