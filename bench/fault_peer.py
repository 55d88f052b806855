#!/usr/bin/env python3
"""Misbehaving peers for bench/faults.sh.

  fault_peer.py serve MODE PORT     listen on 127.0.0.1:PORT (0: any free port),
                                    print "listening PORT", serve until killed
  fault_peer.py flood PORT MB       one gate on 127.0.0.1:PORT that sends MB
                                    megabytes of time requests and never reads;
                                    prints "sent BYTES"

Validation service modes (each connection's request is read first):
  ok        200 with {"status":0,"message":"Welcome"}
  drip      200 head with a Content-Length, then the body a byte every 4 s
  huge      200 with a 1 MB body: status 0 and a 1 MB padding member
  garbage   200 with bytes that are no JSON
  reset     200 head and half a body, then a reset (SO_LINGER 0)
Cloud modes:
  close     accept and close at once
  deaf      accept and never read (small receive buffer)
"""
import socket
import struct
import sys
import threading
import time
import zlib

WELCOME = b'{"status":0,"message":"Welcome"}'


def read_request(conn):
    """Reads an HTTP request head and its Content-Length body."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return
        body += chunk


def head(length):
    return b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % length


def reset(conn):
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


def serve_one(mode, conn):
    try:
        if mode == "close":
            conn.close()
            return
        if mode == "deaf":
            while True:
                time.sleep(3600)
        read_request(conn)
        if mode == "ok":
            conn.sendall(head(len(WELCOME)) + WELCOME)
        elif mode == "drip":
            body = b'{"status":0,"message":"Welcome","pad":"' + b"x" * 200 + b'"}'
            conn.sendall(head(len(body)))
            for b in body:
                time.sleep(4)
                conn.sendall(bytes([b]))
        elif mode == "huge":
            body = b'{"status":0,"message":"Welcome","pad":"' + b"x" * (1 << 20) + b'"}'
            conn.sendall(head(len(body)) + body)
        elif mode == "garbage":
            body = bytes(range(256)) * 16
            conn.sendall(head(len(body)) + body)
        elif mode == "reset":
            conn.sendall(head(len(WELCOME) * 2) + WELCOME[:10])
            time.sleep(0.2)
            reset(conn)
            return
        conn.close()
    except OSError:
        conn.close()


def serve(mode, port):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if mode == "deaf":
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    listener.bind(("127.0.0.1", port))
    listener.listen(64)
    print("listening %d" % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve_one, args=(mode, conn), daemon=True).start()


def time_request():
    f = bytearray(64)
    f[0] = f[1] = 0xEC
    f[2], f[3] = 0x40, 1
    f[8:12] = bytes.fromhex("10000003")
    f[17], f[26], f[27] = 0x03, 0x01, 0x32
    f[60:64] = struct.pack(">I", zlib.crc32(bytes(f[:60])))
    return bytes(f)


def flood(port, megabytes):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    burst = time_request() * 2048   # 128 KiB
    sent = 0
    try:
        while sent < megabytes << 20:
            s.sendall(burst)
            sent += len(burst)
    except OSError as e:
        print("stopped: %s" % e, flush=True)
    print("sent %d" % sent, flush=True)
    time.sleep(2)   # the gateway reads the rest before the gate goes
    s.close()


def main(argv):
    if len(argv) == 4 and argv[1] == "serve":
        serve(argv[2], int(argv[3]))
    elif len(argv) == 4 and argv[1] == "flood":
        flood(int(argv[2]), int(argv[3]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
