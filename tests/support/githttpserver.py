#!/usr/bin/env python3
"""A small HTTP server for tests: basic authentication in front of `git http-backend`.

It serves the repositories below --root on 127.0.0.1 at a port the system picks, prints
"PORT <n>" once it listens, and one line per request ("REQUEST <method> <path> <status> <user>",
never a password). It stops when its standard input closes, so it never outlives the test
that started it.
"""

import argparse
import base64
import http.server
import os
import subprocess
import sys
import threading


def read_body(handler):
    if handler.headers.get("Transfer-Encoding", "").lower() == "chunked":
        body = bytearray()
        while True:
            size = int(handler.rfile.readline().split(b";")[0].strip() or b"0", 16)
            if size == 0:
                # Trailer lines end with an empty line.
                while handler.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                return bytes(body)
            body += handler.rfile.read(size)
            handler.rfile.readline()
    length = int(handler.headers.get("Content-Length") or 0)
    return handler.rfile.read(length) if length > 0 else b""


class Handler(http.server.BaseHTTPRequestHandler):
    root = ""
    user = ""
    password = ""

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def report(self, status, user):
        sys.stdout.write("REQUEST %s %s %d %s\n" % (self.command, self.path.split("?")[0],
                                                    status, user or "-"))
        sys.stdout.flush()

    def authorised_user(self):
        header = self.headers.get("Authorization", "")
        if not header.startswith("Basic "):
            return None, None
        try:
            user, _, password = base64.b64decode(header[6:]).decode("utf-8").partition(":")
        except ValueError:
            return None, None
        return user, (user == self.user and password == self.password)

    def refuse(self, user):
        body = b"Authentication required\n"
        self.send_response(401)
        self.send_header("WWW-Authenticate", 'Basic realm="larkspur-test"')
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.report(401, user)

    def serve(self):
        user, ok = self.authorised_user()
        if not ok:
            self.refuse(user)
            return
        path, _, query = self.path.partition("?")
        body = read_body(self) if self.command == "POST" else b""
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "GIT_PROJECT_ROOT": self.root,
            "GIT_HTTP_EXPORT_ALL": "1",
            "GIT_CONFIG_NOSYSTEM": "1",
            "GIT_CONFIG_GLOBAL": "/dev/null",
            "REQUEST_METHOD": self.command,
            "PATH_INFO": path,
            "QUERY_STRING": query,
            "CONTENT_TYPE": self.headers.get("Content-Type", ""),
            "CONTENT_LENGTH": str(len(body)),
            "REMOTE_USER": user,
            "REMOTE_ADDR": self.client_address[0],
            "SERVER_PROTOCOL": "HTTP/1.0",
            "GATEWAY_INTERFACE": "CGI/1.1",
        }
        if self.headers.get("Content-Encoding"):
            env["HTTP_CONTENT_ENCODING"] = self.headers["Content-Encoding"]
        if self.headers.get("Git-Protocol"):
            env["GIT_PROTOCOL"] = self.headers["Git-Protocol"]
        result = subprocess.run(["git", "http-backend"], input=body, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        output = result.stdout
        head, separator, content = output.partition(b"\r\n\r\n")
        if not separator:
            head, separator, content = output.partition(b"\n\n")
        status = 200
        headers = []
        for line in head.splitlines():
            name, _, value = line.decode("latin-1").partition(":")
            if name.lower() == "status":
                status = int(value.strip().split()[0])
            elif name:
                headers.append((name, value.strip()))
        if not separator:
            status, headers, content = 500, [("Content-Type", "text/plain")], result.stderr
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        self.wfile.write(content)
        self.report(status, user)

    do_GET = serve
    do_POST = serve


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    options = parser.parse_args()
    Handler.root = os.path.abspath(options.root)
    Handler.user = options.user
    Handler.password = options.password

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True

    def watch_input():
        while sys.stdin.buffer.read(4096):
            pass
        os._exit(0)

    threading.Thread(target=watch_input, daemon=True).start()
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
