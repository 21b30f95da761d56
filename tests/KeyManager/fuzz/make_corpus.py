#!/usr/bin/python3
"""Writes the fuzz corpus: valid key files under the fuzz target's key-file key.

Each record is {u32 blob length, u32 ~handle, u32 ~attribute word, blob}, little-endian; the blob
is the record's wrapped form, its secret values under the AES key wrap (written here from the
AES block of the cryptography package, so the corpus does not come from the code it tests).
Run it again after changing the format: ./make_corpus.py
"""
import os
import struct

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

KEY_FILE_KEY = b"fuzz-keyfile-key"
HERE = os.path.dirname(os.path.abspath(__file__))


def wrap(kek, data):
    encrypt = Cipher(algorithms.AES(kek), modes.ECB()).encryptor()
    a = b"\xa6" * 8
    r = [data[i:i + 8] for i in range(0, len(data), 8)]
    n = len(r)
    for j in range(6):
        for i in range(n):
            b = encrypt.update(a + r[i])
            t = n * j + i + 1
            a = bytes(x ^ y for x, y in zip(b[:8], t.to_bytes(8, "big")))
            r[i] = b[8:]
    return a + b"".join(r)


def word(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def wrapped_value(value):
    padded = value + b"\0" * (-len(value) % 8)
    slot = wrap(KEY_FILE_KEY, padded) if padded else b"\0" * 8
    return word(len(value)) + word(8 + len(padded)) + slot


def plain_value(value):
    return word(len(value)) + value


def symmetric(handle, attributes, key):
    return word(handle) + word(attributes) + wrapped_value(key)


def ec(handle, attributes, d, x, y, curve=709):
    return word(handle) + word(attributes) + word(curve) + wrapped_value(d) + plain_value(x) + plain_value(y)


def rsa(handle, attributes, values):
    blob = word(handle) + word(attributes)
    for i, value in enumerate(values):
        blob += plain_value(value) if i in (1, 2) else wrapped_value(value)
    return blob


def record(handle, attributes, blob):
    return word(len(blob)) + word(~handle) + word(~attributes) + blob


def pattern(length, seed):
    return bytes((seed + 13 * i) & 0xFF for i in range(length))


FILES = {
    "empty.keys": [],
    "aes128.keys": [(0x61D3A58E, 0x90, symmetric(0x61D3A58E, 0x90, pattern(16, 1)))],
    "symmetric.keys": [
        (0x10, 0x90, symmetric(0x10, 0x90, pattern(32, 2))),
        (0x08, 0x110, symmetric(0x08, 0x110, pattern(24, 3))),
        (0x18, 0x210, symmetric(0x18, 0x210, pattern(8, 4))),
        (0x04, 0x410, symmetric(0x04, 0x410, pattern(24, 5))),
        (0x0C, 0x810, symmetric(0x0C, 0x810, pattern(5, 6))),
        (0x14, 0x810, symmetric(0x14, 0x810, pattern(16, 7))),
        (0x1C, 0x90, symmetric(0x1C, 0x90, b"")),
    ],
    "held-wrapped.keys": [(0x7FFFFFFF, 0x94, symmetric(0x7FFFFFFF, 0x94, pattern(16, 8)))],
    "ec.keys": [
        (0x8000, 0x8018, ec(0x8000, 0x8018, pattern(20, 9), pattern(20, 10), pattern(20, 11))),
        (0x4000, 0x10008, ec(0x4000, 0x10008, b"", pattern(20, 12), pattern(20, 13))),
        (0xC000, 0x1001C, ec(0xC000, 0x10018, pattern(72, 14), pattern(72, 15), pattern(72, 16), curve=0)),
    ],
    "rsa.keys": [
        (0x100, 0x4018, rsa(0x100, 0x4018, [pattern(128, 17), b"\x01\x00\x01", pattern(128, 18)]
                                           + [pattern(64, 19 + i) for i in range(5)])),
        (0x080, 0x4008, rsa(0x080, 0x4008, [b"", b"\x03", pattern(512, 24), b"", b"", b"", b"", b""])),
        (0x180, 0x4010, rsa(0x180, 0x4010, [pattern(512, 25), b"", pattern(512, 26)]
                                           + [pattern(256, 27 + i) for i in range(5)])),
    ],
}


def main():
    folder = os.path.join(HERE, "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, records in FILES.items():
        with open(os.path.join(folder, name), "wb") as out:
            for handle, attributes, blob in records:
                out.write(record(handle, attributes, blob))


if __name__ == "__main__":
    main()
