#!/usr/bin/env python3
"""Peers that misbehave towards the gateway, for bench/latency.sh flood.

  bad_peers.py PORT [SECONDS]

Two peers run side by side until SECONDS have passed or SIGTERM arrives:
- a non-reader: sends time requests as fast as the gateway takes them and never
  reads a reply (small receive window); when the gateway drops it, it connects
  again and starts over;
- a flooder: writes 128 KiB blocks (64-byte units the gateway answers) and reads
  and discards what comes back.
Prints one line: flood: nonreader_drops= flood_mib= nonreader_mib=.
"""
import errno
import selectors
import signal
import socket
import sys
import time

port = int(sys.argv[1])
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else float("inf")
stopping = False


def stop(*_):
    global stopping
    stopping = True


signal.signal(signal.SIGTERM, stop)

# A time request without the 0xEC 0xEC header: answered, and no gate slot taken.
TIME_REQUEST = bytearray(64)
TIME_REQUEST[26] = 0x01
TIME_REQUEST[27] = 0x32
NONREADER_BLOCK = bytes(TIME_REQUEST) * 1024
FLOOD_BLOCK = bytes(128 * 1024)


def connect(window=None):
    s = socket.socket()
    if window:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, window)
    s.connect(("127.0.0.1", port))
    s.setblocking(False)
    return s


class Sender:
    """Writes one block over and over, as much as the socket takes each time."""

    def __init__(self, sock, block):
        self.sock, self.block, self.left, self.sent = sock, block, block, 0

    def send(self):
        try:
            n = self.sock.send(self.left)
        except BlockingIOError:
            return
        self.sent += n
        self.left = self.left[n:] or self.block


sel = selectors.DefaultSelector()
nonreader = Sender(connect(4096), NONREADER_BLOCK)
flooder = Sender(connect(), FLOOD_BLOCK)
sel.register(nonreader.sock, selectors.EVENT_WRITE, "nonreader")
sel.register(flooder.sock, selectors.EVENT_READ | selectors.EVENT_WRITE, "flooder")
drops = nonreader_bytes = 0
end = time.monotonic() + seconds

while not stopping and time.monotonic() < end:
    for key, events in sel.select(timeout=0.1):
        if key.data == "flooder":
            if events & selectors.EVENT_READ:
                try:
                    while flooder.sock.recv(1 << 20):
                        pass
                except BlockingIOError:
                    pass
            if events & selectors.EVENT_WRITE:
                flooder.send()
            continue
        try:
            nonreader.send()
        except OSError as e:
            if e.errno not in (errno.ECONNRESET, errno.EPIPE):
                raise
            # Dropped by the gateway: start over on a new connection.
            drops += 1
            nonreader_bytes += nonreader.sent
            sel.unregister(nonreader.sock)
            nonreader.sock.close()
            nonreader = Sender(connect(4096), NONREADER_BLOCK)
            sel.register(nonreader.sock, selectors.EVENT_WRITE, "nonreader")

nonreader_bytes += nonreader.sent
print(f"flood: nonreader_drops={drops} flood_mib={flooder.sent / 1048576:.0f} nonreader_mib={nonreader_bytes / 1048576:.1f}")
