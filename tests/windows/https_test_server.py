#!/usr/bin/env python3
"""HTTPS servers on loopback for the Windows HTTPS client's tests under Wine.

https_test_server.py --trusted CERT KEY --untrusted CERT KEY --wrong-name CERT KEY

Prints one JSON line with the ports once every server listens, then serves
until it is ended:
  trusted, untrusted, wrong_name  TLS servers answering the paths below, with
                                  a certificate of the test authority, of an
                                  authority nobody trusts, and of the test
                                  authority for another host name;
  silent_tcp                      accepts and never answers, not even the TLS
                                  handshake;
  refused                         a port taken but not listening.

Paths: /echo (201, the body is the client's port, the request line, the
headers and the body, one after the other), /status/N (status N), /redirect
(302 to /echo), /silent (reads the request, never answers), /stall-body
(announces 100 bytes, sends 10, then nothing), /trickle (a
1000-byte body, one byte every 0.2 s), /body/N (N bytes with their length),
/unannounced/N[/STATUS] (N bytes without a length, then the close),
/announced-huge (announces 1 GiB, sends 1000 bytes).
"""
import argparse
import http.server
import json
import socket
import ssl
import sys
import threading
import time

stopping = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        parts = self.path.split("?")[0].strip("/").split("/")
        if parts[0] == "echo":
            text = "%d\n%s\n%s\n" % (self.client_address[1], self.requestline, self.headers)
            self.answer(201, text.encode() + body)
        elif parts[0] == "status":
            self.answer(int(parts[1]), b"status " + parts[1].encode())
        elif parts[0] == "redirect":
            self.answer(302, b"moved", [("Location", "/echo")])
        elif parts[0] == "silent":
            stopping.wait(60)
            self.close_connection = True
        elif parts[0] == "stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"some of it")
            self.wfile.flush()
            stopping.wait(60)
            self.close_connection = True
        elif parts[0] == "trickle":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            for _ in range(1000):
                if stopping.is_set():
                    break
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(0.2)
        elif parts[0] == "body":
            self.answer(200, b"b" * int(parts[1]))
        elif parts[0] == "unannounced":
            self.send_response(int(parts[2]) if len(parts) > 2 else 200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"u" * int(parts[1]))
            self.close_connection = True
        elif parts[0] == "announced-huge":
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 30))
            self.end_headers()
            self.wfile.write(b"h" * 1000)
            self.close_connection = True
        else:
            self.answer(404, b"no such test path")

    do_GET = do_POST = do_PATCH = do_PUT = do_DELETE = handle_any


class TlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, cert, key):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)

    def finish_request(self, request, client_address):
        # The handshake runs in the connection's own thread, so a client that
        # stalls it holds up nobody else.
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            super().finish_request(tls, client_address)
        finally:
            tls.close()

    def handle_error(self, request, client_address):
        pass  # a client that goes away mid-answer is part of the tests


def serve_silent(listener):
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)


def main():
    parser = argparse.ArgumentParser()
    for name in ("trusted", "untrusted", "wrong-name"):
        parser.add_argument("--" + name, nargs=2, required=True, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    ports = {}
    for name in ("trusted", "untrusted", "wrong_name"):
        server = TlsServer(*getattr(args, name))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        ports[name] = server.server_address[1]
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(8)
    threading.Thread(target=serve_silent, args=(silent,), daemon=True).start()
    ports["silent_tcp"] = silent.getsockname()[1]
    refused = socket.socket()
    refused.bind(("127.0.0.1", 0))
    ports["refused"] = refused.getsockname()[1]
    print(json.dumps(ports), flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    stopping.set()


if __name__ == "__main__":
    sys.exit(main())
