#!/usr/bin/env python3
"""The web server of a lab device: serves the device documents and pictures and, by path, the
awkward answers a device may give. Runs in its own folder, on TCP 80 (unless the file
"no-plain" is there) and 443 (when cert.pem and key.pem are there), over IPv4 and IPv6; writes
"ready" once it listens, and one JSON line per request into requests.log.

Paths:
  /IDS/CAP.XML, /Pivora/sm.xml, /scan/scan.xml   small UTF-8 documents naming the scheme
  /half.html        an <html> page left open over HTTP, closed over HTTPS
  /big              30 KiB with its Content-Length
  /huge             64 MiB + 1 KiB with its Content-Length
  /nolength         a body without Content-Length, ended by closing the connection
  /chunked          a chunked body
  /announce4g       Content-Length 4294967296, 10 bytes, then the connection closes
  /stall            nothing for 8 seconds
  /cookies          three Set-Cookie headers: a=1, b=2 and a=1 again
  /longcookie       a Set-Cookie header of 100,000 characters, then b=2
  /always401        401 whatever the request says
  /auth             200 with Basic credentials lab:pa55, else 401
  /redirect-https   302 to the same host's https:///IDS/CAP.XML
  /redirect-http    302 to the same host's http:///IDS/CAP.XML
  /redirect-loop    302 to itself
  /echo             the request line, its headers, a blank line and its body (any verb)
  /images/<name>    a picture: cut.png is cut short like /announce4g, any other is 200 bytes
  http://...        (a proxy's request) 200 naming the URL asked for
"""

import base64
import json
import os
import socket
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG_LOCK = threading.Lock()
CREDENTIALS = "Basic " + base64.b64encode(b"lab:pa55").decode()
PICTURE = bytes([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]) + bytes(range(192))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def setup(self):
        if isinstance(self.request, ssl.SSLSocket):
            self.request.settimeout(10)
            self.request.do_handshake()
            self.request.settimeout(None)
        super().setup()

    def scheme(self):
        return "https" if self.server.secure else "http"

    def host(self):
        return self.headers.get("Host", "")

    def body(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def record(self, body):
        entry = {
            "method": self.command,
            "path": self.path,
            "tls": self.server.secure,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("latin-1"),
        }
        with LOG_LOCK, open("requests.log", "a") as log:
            log.write(json.dumps(entry) + "\n")

    def answer(self, status, body, content_type="text/xml; charset=utf-8", headers=(), length=True):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def cut(self, announced):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(announced))
        self.end_headers()
        self.wfile.write(b"0123456789")
        self.wfile.flush()
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def handle_any(self):
        body = self.body()
        self.record(body)
        path = self.path.split("?", 1)[0]
        if self.path.startswith("http://"):
            self.answer(200, ('<proxied url="%s"/>' % self.path).encode())
        elif path in ("/IDS/CAP.XML", "/Pivora/sm.xml", "/scan/scan.xml"):
            self.answer(200, ('<?xml version="1.0"?><doc path="%s" scheme="%s">Lab \u00e9</doc>'
                              % (path, self.scheme())).encode("utf-8"))
        elif path == "/half.html":
            page = "<html><body>whole</body></html>" if self.server.secure else "<html><body>half"
            self.answer(200, page.encode(), "text/html")
        elif path == "/big":
            self.answer(200, bytes((i * 7) % 251 + 1 for i in range(30 * 1024)), "application/octet-stream")
        elif path == "/huge":
            self.answer(200, b"x" * (64 * 1024 * 1024 + 1024), "application/octet-stream")
        elif path == "/nolength":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"no length here")
            self.close_connection = True
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Content-Type", "text/xml; charset=utf-8")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for piece in (b"<doc>", b"chunked", b"</doc>"):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/announce4g":
            self.cut(4294967296)
        elif path == "/stall":
            time.sleep(8)
            self.answer(200, b"<late/>")
        elif path == "/cookies":
            self.answer(200, b"<cookies/>", headers=[("Set-Cookie", "a=1"), ("Set-Cookie", "b=2"),
                                                     ("Set-Cookie", "a=1")])
        elif path == "/longcookie":
            self.answer(200, b"<cookies/>", headers=[("Set-Cookie", "big=" + "x" * 100000), ("Set-Cookie", "b=2")])
        elif path == "/always401":
            self.answer(401, b"<denied/>", headers=[("WWW-Authenticate", 'Basic realm="lab"')])
        elif path == "/auth":
            if self.headers.get("Authorization") == CREDENTIALS:
                self.answer(200, b"<welcome/>")
            else:
                self.answer(401, b"<denied/>", headers=[("WWW-Authenticate", 'Basic realm="lab"')])
        elif path in ("/redirect-https", "/redirect-http"):
            target = "https" if path == "/redirect-https" else "http"
            self.answer(302, b"<moved/>", headers=[("Location", "%s://%s/IDS/CAP.XML" % (target, self.host()))])
        elif path == "/redirect-loop":
            self.answer(302, b"<again/>", headers=[("Location", "%s://%s/redirect-loop" % (self.scheme(), self.host()))])
        elif path == "/echo":
            text = self.requestline + "\r\n" + "".join("%s: %s\r\n" % (k, v) for k, v in self.headers.items()) + "\r\n"
            self.answer(200, text.encode("latin-1") + body, "text/plain")
        elif path == "/images/cut.png":
            self.cut(100)
        elif path.startswith("/images/"):
            self.answer(200, PICTURE, "image/png")
        else:
            self.answer(404, b"<missing/>")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, family, port, context):
        self.address_family = family
        self.secure = context is not None
        self.context = context
        super().__init__(("::" if family == socket.AF_INET6 else "0.0.0.0", port), Handler)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()

    def get_request(self):
        connection, address = super().get_request()
        if self.context is not None:
            # The handshake runs on the handler's thread, so a client that never completes it
            # holds up nobody else.
            connection = self.context.wrap_socket(connection, server_side=True, do_handshake_on_connect=False)
        return connection, address

    def handle_error(self, request, client_address):
        pass  # refused handshakes, clients that went away


def main():
    servers = []
    if not os.path.exists("no-plain"):
        for family in (socket.AF_INET, socket.AF_INET6):
            servers.append(Server(family, 80, None))
    if os.path.exists("cert.pem") and os.path.exists("key.pem"):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain("cert.pem", "key.pem")
        for family in (socket.AF_INET, socket.AF_INET6):
            servers.append(Server(family, 443, context))
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    with open("ready", "w") as ready:
        ready.write("%d\n" % os.getpid())
    threading.Event().wait()


if __name__ == "__main__":
    main()
