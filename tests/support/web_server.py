#!/ usr / bin / env python3
"""A small web server for the web check's tests, on 127.0.0.1 only.

It answers as an origin server and as a proxy alike (a request line with a
whole URL), so that pages may name hosts such as http://example.test/ while
every request comes here through http_proxy. Paths choose the answer:

  /ok                      200
  /missing, /gone          404, 410
  /r/CODE/REST             CODE with Location /REST (301, 302, 307, 308)
  /loop/a, /loop/b         302 to each other
  /nohead                  405 to HEAD, 200 to GET
  /headdrop                HEAD closed without an answer, 200 to GET
  /limited                 429 without Retry-After, always
  /limited-after/N/KEY     429 with Retry-After: N the first time, then 200
  /limited-date/KEY        429 with Retry-After as a date 1 s ahead, then 200
  /busy                    503 with Retry-After: 0, always
  /slow/MS/ANY             200 after MS milliseconds
  /hang                    nothing for 30 s
A CONNECT (https through the proxy) is accepted and then answered with plain
text, which fails the TLS handshake.

It prints one JSON line with its ports: "port" (this server), "silent"
(accepts connections and never reads them) and "closed" (bound, never
listening: connections are refused). On stdin, "log" prints a JSON line with
every request (method, host, path, user agent, start and end times) and the
most requests any host had open at once;
"reset" forgets them; the end of
stdin ends the server.
"""

import email.utils
import http.server
import json
import socket
import sys
import threading
import time
import urllib.parse

lock = threading.Lock()
requests = []
open_now = {}
most_open = {}
seen_keys = set()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def target(self):
        parsed = urllib.parse.urlsplit(self.path)
        if parsed.scheme:
            return parsed.netloc.lower(), parsed.path or "/"
        return (self.headers.get("Host") or "").lower(), parsed.path or "/"

    def close_entry(self):
        entry = getattr(self, "entry", None)
        if entry is not None and "end" not in entry:
            with lock:
                open_now[entry["host"]] -= 1
                entry["end"] = time.monotonic()

    def answer(self, status, headers=(), body=b""):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        # Closed before the client can see the answer and ask again, so the
        # log never counts one request of a host twice at once.
        self.close_entry()
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def first_time(self, key):
        with lock:
            if key in seen_keys:
                return False
            seen_keys.add(key)
            return True

    def serve(self):
        host, path = self.target()
        entry = {
            "method": self.command,
            "host": host,
            "path": path,
            "agent": self.headers.get("User-Agent", ""),
            "start": time.monotonic(),
        }
        with lock:
            requests.append(entry)
            open_now[host] = open_now.get(host, 0) + 1
            most_open[host] = max(most_open.get(host, 0), open_now[host])
        self.entry = entry
        try:
            self.route(path)
        finally:
            self.close_entry()

    def route(self, path):
        parts = [p for p in path.split("/") if p]
        head = self.command == "HEAD"
        if path == "/ok":
            self.answer(200, body=b"ok\n")
        elif path == "/missing":
            self.answer(404, body=b"missing\n")
        elif path == "/gone":
            self.answer(410, body=b"gone\n")
        elif len(parts) >= 2 and parts[0] == "r":
            rest = "/" + "/".join(parts[2:])
            self.answer(int(parts[1]), [("Location", rest)])
        elif path == "/loop/a":
            self.answer(302, [("Location", "/loop/b")])
        elif path == "/loop/b":
            self.answer(302, [("Location", "/loop/a")])
        elif path == "/nohead":
            self.answer(405 if head else 200, body=b"ok\n")
        elif path == "/headdrop":
            if head:
                self.close_connection = True
                return
            self.answer(200, body=b"ok\n")
        elif path == "/limited":
            self.answer(429)
        elif len(parts) == 3 and parts[0] == "limited-after":
            if self.first_time(path):
                self.answer(429, [("Retry-After", parts[1])])
            else:
                self.answer(200, body=b"ok\n")
        elif len(parts) == 2 and parts[0] == "limited-date":
            if self.first_time(path):
                when = email.utils.formatdate(time.time() + 1, usegmt=True)
                self.answer(429, [("Retry-After", when)])
            else:
                self.answer(200, body=b"ok\n")
        elif path == "/busy":
            self.answer(503, [("Retry-After", "0")])
        elif len(parts) >= 2 and parts[0] == "slow":
            time.sleep(int(parts[1]) / 1000)
            self.answer(200, body=b"ok\n")
        elif path == "/hang":
            time.sleep(30)
            self.close_connection = True
        else:
            self.answer(404, body=b"no such route\n")

    do_GET = serve
    do_HEAD = serve

    def do_CONNECT(self):
        host = self.path.lower()
        with lock:
            requests.append({"method": "CONNECT", "host": host, "path": "",
                             "agent": self.headers.get("User-Agent", ""),
                             "start": time.monotonic(), "end": time.monotonic()})
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        try:
            self.connection.recv(4096)
            self.connection.sendall(b"HTTP/1.1 400 Not TLS\r\n\r\n")
        except OSError:
            pass
        self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64


def main():
    server = Server(("127.0.0.1", 0), Handler)
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(64)
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"port": server.server_address[1],
                      "silent": silent.getsockname()[1],
                      "closed": closed.getsockname()[1]}), flush=True)
    for line in sys.stdin:
        command = line.strip()
        if command == "log":
            with lock:
                print(json.dumps({"requests": requests, "most_open": most_open}), flush=True)
        elif command == "reset":
            with lock:
                requests.clear()
                most_open.clear()
                seen_keys.clear()
            print("{}", flush=True)
    server.shutdown()


if __name__ == "__main__":
    main()
