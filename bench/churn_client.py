#!/usr/bin/env python3
"""Gates that connect, ask the time once and then go away (for bench/fd-churn.sh).

  churn_client.py HOST PORT COUNT [--reset]

Opens COUNT connections one after the other, sends one time request on each
(gate serials 20000000 upwards, so no real gate's slot is taken) and waits up
to 5 s for the replies. Prints "connected=N answered=N closed=N failed=N" (closed:
the gateway closed or reset the connection; failed: no connection within 0.5 s,
and after 20 such in a row the rest are counted as failed without trying). Then:
  without --reset  holds the connections until the process is killed (the caller removes the network
                   under them, so they vanish without a FIN);
  with --reset     closes every connection with SO_LINGER 0 (a reset) and ends.
"""
import selectors
import socket
import struct
import sys
import time
import zlib


def time_request(serial):
    f = bytearray(64)
    f[0] = f[1] = 0xEC
    f[2] = 0x40          # originated by a gate
    f[3] = 1             # HeadType
    f[8:12] = struct.pack(">I", serial)
    f[17] = 0x03         # wants an answer
    f[26] = 0x01         # housekeeping
    f[27] = 0x32         # time
    f[60:64] = struct.pack(">I", zlib.crc32(bytes(f[:60])) & 0xFFFFFFFF)
    return bytes(f)


def main(argv):
    if len(argv) not in (4, 5) or (len(argv) == 5 and argv[4] != "--reset"):
        print(__doc__, file=sys.stderr)
        return 2
    host, port, count, reset = argv[1], int(argv[2]), int(argv[3]), len(argv) == 5
    socks = []
    refused = in_a_row = 0
    for i in range(count):
        s = socket.socket()
        s.settimeout(0.5)
        try:
            s.connect((host, port))
            s.sendall(time_request(0x20000000 + i))
            in_a_row = 0
        except OSError:
            s.close()
            refused += 1
            in_a_row += 1
            if in_a_row >= 20:   # the gateway takes no more; the rest would only wait
                refused += count - i - 1
                break
            continue
        s.setblocking(False)
        socks.append(s)
    waiting = {s: 0 for s in socks}
    sel = selectors.DefaultSelector()
    for s in socks:
        sel.register(s, selectors.EVENT_READ)
    answered = closed = 0
    deadline = time.monotonic() + 5
    while waiting and time.monotonic() < deadline:
        for key, _ in sel.select(0.2):
            s = key.fileobj
            try:
                data = s.recv(4096)
            except OSError:
                data = b""
            if not data:
                closed += 1
                del waiting[s]
                sel.unregister(s)
                continue
            waiting[s] += len(data)
            if waiting[s] >= 64:
                answered += 1
                del waiting[s]
                sel.unregister(s)
    print("connected=%d answered=%d closed=%d failed=%d" % (len(socks), answered, closed, refused), flush=True)
    if reset:
        for s in socks:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.close()
        return 0
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
