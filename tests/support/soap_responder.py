#!/usr/bin/env python3
"""A scripted peer for the SOAP client's tests: it listens on 127.0.0.1,
records every request it reads in a folder (N.head: the request line and
fields as they came; N.body: the body; N from 1), and answers each with the next entry of a script (the
last one repeats). An entry is {"raw": bytes as latin-1 text} sent as it
stands before the connection closes, or {"hang": true}: nothing is sent
until the client goes away.

--cert/--key wrap every connection in TLS. --proxy makes it a proxy: a
request in absolute form is recorded and answered from the script; a
CONNECT is recorded and then refused (--refuse-connect, or --refuse-host
for that host) or tunnelled to
127.0.0.1 at the port it names, whatever host it names.

Prints "port N" once it listens.
"""
import argparse
import json
import os
import socket
import ssl
import sys
import threading


def read_request(conn, pending=b""):
    data = pending
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    fields = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        fields[name.strip()] = value.strip()
    length = 0
    for name, value in fields.items():
        if name.lower() == "content-length":
            length = int(value)
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
    return {"line": lines[0], "fields": fields, "head": head, "body": rest[:length]}, rest[length:]


class Responder:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.script = json.load(open(args.script)) if args.script else [{"raw": "HTTP/1.1 204 No Content\r\n\r\n"}]
        self.count = 0
        self.recorded = 0
        self.context = None
        if args.cert:
            self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.context.load_cert_chain(args.cert, args.key)

    def record(self, request):
        with self.lock:
            self.recorded += 1
            base = os.path.join(self.args.log, str(self.recorded))
            with open(base + ".body", "wb") as body:
                body.write(request["body"])
            # The head last: its presence tells the whole request is there.
            with open(base + ".part", "wb") as head:
                head.write(request["head"])
            os.rename(base + ".part", base + ".head")

    def next_answer(self):
        with self.lock:
            entry = self.script[min(self.count, len(self.script) - 1)]
            self.count += 1
            return entry

    def answer(self, conn, request):
        self.record(request)
        entry = self.next_answer()
        if entry.get("hang"):
            while conn.recv(65536):
                pass
            return
        conn.sendall(entry["raw"].encode("latin-1"))

    def tunnel(self, client, port):
        upstream = socket.create_connection(("127.0.0.1", port))
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")

        def pump(source, target):
            try:
                while True:
                    data = source.recv(65536)
                    if not data:
                        break
                    target.sendall(data)
            except OSError:
                pass
            finally:
                try:
                    target.shutdown(socket.SHUT_WR)
                except OSError:
                    pass

        back = threading.Thread(target=pump, args=(upstream, client), daemon=True)
        back.start()
        pump(client, upstream)
        back.join()
        upstream.close()

    def serve(self, conn):
        try:
            if self.context:
                conn = self.context.wrap_socket(conn, server_side=True)
            request, _ = read_request(conn)
            if request is None:
                return
            if self.args.proxy and request["line"].startswith("CONNECT "):
                self.record(request)
                target = request["line"].split(" ")[1].rsplit(":", 1)[0]
                if self.args.refuse_connect or target == self.args.refuse_host:
                    conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                    return
                port = int(request["line"].split(" ")[1].rsplit(":", 1)[1])
                self.tunnel(conn, port)
                return
            self.answer(conn, request)
        except (OSError, ssl.SSLError, ValueError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--script")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--proxy", action="store_true")
    parser.add_argument("--refuse-connect", action="store_true")
    parser.add_argument("--refuse-host", default="")
    args = parser.parse_args()
    responder = Responder(args)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("port %d" % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=responder.serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
