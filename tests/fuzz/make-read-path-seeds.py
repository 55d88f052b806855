#!/usr/bin/env python3
"""Writes the seed inputs of the read_path target into corpus/read_path/.

An input is one option byte (bit 3 validation service, bits 4-7 gates A-D
are exits; bits 0-2 are left from earlier inputs and read by nobody) followed
by reads: a connection byte (low 2 bits the connection; all six high bits set
make the read a burst of its bytes repeated past 1 KiB), a 16-bit
little-endian length and the bytes.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "read_path")

LOCAL, CLOUD, STR, HEX, API = 0x00, 0x01, 0x02, 0x04, 0x08
EXIT_A = 0x10


def frame(sender, ftype, sub, body=None, receiver="00000000", head_type=1):
    f = bytearray(64)
    f[28:60] = bytes(range(28, 60))
    f[0:4] = bytes([0xEC, 0xEC, 0x40, head_type])
    f[4:8] = bytes.fromhex(receiver)
    f[8:12] = bytes.fromhex(sender)
    f[26], f[27] = ftype, sub
    for at, value in (body or {}).items():
        f[at:at + len(value)] = value
    f[60:64] = struct.pack(">I", zlib.crc32(bytes(f[0:60])))
    return bytes(f)


def qr_scan(sender, code):
    return frame(sender, 0x04, 0x1E, {29: b"\xcc", 32: code.encode().ljust(14, b"\0")[:14]})


def raw_scan(sender, seven):
    return frame(sender, 0x04, 0x0E, {29: bytes.fromhex(seven)})


def read(conn, data, burst=False):
    return bytes([conn | (0xFC if burst else 0)]) + struct.pack("<H", len(data)) + data


def seed(name, options, *reads):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(bytes([options]) + b"".join(reads))


os.makedirs(OUT, exist_ok=True)
A, B, C, D, E = "11223344", "22334455", "33445566", "44556677", "55667788"
for sub, name in ((0x00, "parameters"), (0x01, "fixed"), (0x31, "identity"), (0x32, "time"), (0x7F, "unknown")):
    seed("housekeeping-" + name, STR | HEX, read(0, frame(A, 0x01, sub)))
seed("scan-qr-valid", STR | HEX, read(0, qr_scan(A, "QR000000000001")))
seed("scan-qr-used", STR, read(0, qr_scan(A, "QR000000000009")))
seed("scan-qr-exit", HEX | EXIT_A, read(0, qr_scan(A, "QR000000000009")))
seed("scan-multi-entry-and-exit", STR | HEX | 0x20,
     read(0, qr_scan(A, "M0000000000003")), read(1, qr_scan(B, "M0000000000003")))
seed("scan-staff-twice", STR, read(0, qr_scan(A, "9STAFF00000004")), read(0, qr_scan(A, "9STAFF00000004")))
seed("scan-admin", STR, read(0, qr_scan(A, "ADMIN000000000")))
seed("scan-card", STR | HEX, read(0, raw_scan(A, "20123456780000")))
seed("scan-raw-code", STR | HEX, read(0, raw_scan(A, "0a0b0c0d0e0f10")))
seed("scan-refused-service", STR | API, read(0, qr_scan(A, "NOPE0000000000")))
seed("two-frames-one-read", STR | HEX, read(0, frame(A, 0x01, 0x32) + qr_scan(A, "QR000000000002")))
whole = qr_scan(A, "QR000000000001")
seed("frame-split-over-reads", STR | HEX, read(0, whole[:23]), read(0, whole[23:]))
seed("five-gates", STR, *(read(i % 4, frame(sn, 0x01, 0x00)) for i, sn in enumerate((A, B, C, D, E))))
seed("headerless-after-frame", STR | HEX, read(2, frame(C, 0x01, 0x31)), read(2, b"hello gateway\r\n"))
seed("no-magic", STR | HEX, read(1, bytes(range(64))))
seed("cloud-frame", CLOUD | STR | HEX, read(0, frame(A, 0x01, 0x00)), read(0, qr_scan(A, "QR000000000001")))
seed("cloud-stranger", CLOUD | STR, read(3, b"no header here"))
seed("burst-over-turns", STR | HEX,
     read(0, frame(A, 0x01, 0x32) + frame(A, 0x01, 0x00), burst=True), read(1, frame(B, 0x01, 0x32)))
