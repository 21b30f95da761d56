"""The library as a Python application loads it through ctypes: its records against the C
compiler's layout (printed by the C consumer), every export's argument-error rows, and a few
calls that get past the checks.

Usage: ctypes_test.py LIBRARY C_CONSUMER
"""
import ctypes
import subprocess
import sys
from ctypes import (CFUNCTYPE, POINTER, Structure, byref, c_char_p, c_int, c_int32, c_uint,
                    c_uint16, c_uint32, c_ubyte, c_uint64, c_void_p)

library_path, consumer_path = sys.argv[1], sys.argv[2]
lib = ctypes.CDLL(library_path)
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


class DeviceDataQuery(Structure):
    _fields_ = [("keyKind", c_int), ("keyText", c_void_p), ("mode", c_int), ("policy", c_int)]


class NetworkReadSettings(Structure):
    _fields_ = [("community", c_void_p), ("timeoutMs", c_uint32), ("retries", c_uint32),
                ("cacheLifetimeDays", c_uint32)]


class USBReadSettings(Structure):
    _fields_ = [("timeoutMs", c_uint32), ("cacheLifetimeDays", c_uint32)]


class USBCONTROL_INFO(Structure):
    _fields_ = [("requestType", c_uint16), ("request", c_uint16), ("value", c_uint16), ("index", c_uint16)]


class USBBULK_INFO(Structure):
    _fields_ = [("firstCommand", c_ubyte * 256), ("firstCommandLength", c_int32),
                ("secondCommand", c_ubyte * 256), ("secondCommandLength", c_int32)]


RECORDS = [DeviceDataQuery, NetworkReadSettings, USBReadSettings, USBCONTROL_INFO, USBBULK_INFO]

# The C compiler's figures.
consumer = subprocess.run([consumer_path], capture_output=True, text=True)
check(consumer.returncode == 0, "the C consumer failed: %r" % consumer.stderr)
layout = {}
for line in consumer.stdout.splitlines():
    words = line.split()
    layout[words[0]] = tuple(int(w) for w in words[2::2])
for record in RECORDS:
    name = record.__name__
    check(layout.get(name) == (ctypes.sizeof(record),),
          "%s: size %s in C, %d in ctypes" % (name, layout.get(name), ctypes.sizeof(record)))
    for field, _ in record._fields_:
        descriptor = getattr(record, field)
        key = "%s.%s" % (name, field)
        check(layout.get(key) == (descriptor.offset, descriptor.size),
              "%s: %s in C, offset %d size %d in ctypes" % (key, layout.get(key), descriptor.offset,
                                                            descriptor.size))
check(len(layout) == len(RECORDS) + sum(len(r._fields_) for r in RECORDS),
      "the C consumer printed other records or fields: %s" % sorted(layout))

DeviceCallback = CFUNCTYPE(c_int, c_void_p)
QueryCallback = CFUNCTYPE(None, POINTER(c_int), POINTER(c_int), POINTER(c_void_p), POINTER(c_void_p))
T = c_void_p        # const char16_t*
OUT = POINTER(c_void_p)
INT = POINTER(c_int)
R = ctypes.c_size_t  # uintptr_t

SIGNATURES = {
    "FreeData": [OUT],
    "FreeDeviceList": [OUT],
    "AddFirewallException": [T, T],
    "RemoveFirewallException": [T, T],
    "GetDeviceInformation": [T, OUT, T],
    "IsOnlineDevice": [T, T, INT],
    "GetLocalDeviceInformation": [T, R, OUT],
    "GetLocalDeviceInfoForDevicePath": [T, OUT],
    "GetConnectedDevicesByAutomaticSearch": [OUT, c_int, T, DeviceCallback],
    "GetConnectedDevicesByIPRangeSearch": [OUT, T, T, T, DeviceCallback],
    "QueryDeviceAddress": [T, T, QueryCallback, R, T],
    "QueryDeviceAddressSync": [T, T, QueryCallback, R, T],
    "GetIPAddressFromCache": [T, R, T, OUT, INT],
    "UpdateCache": [T, T, T, T],
    "GetStringDataviaUSB": [c_int, T, DeviceDataQuery, T, USBReadSettings, OUT],
    "GetBinaryDataviaUSB": [c_int, T, DeviceDataQuery, T, USBReadSettings, OUT, INT],
    "GetStringDataviaNetwork": [c_int, T, DeviceDataQuery, T, NetworkReadSettings, OUT],
    "GetBinaryDataviaNetwork": [c_int, T, DeviceDataQuery, T, NetworkReadSettings, OUT, INT],
    "SetSNMPCommunityName": [T, T],
    "GetSNMPValueInt": [T, T, T, c_int, c_int, INT],
    "GetSNMPValueString": [T, T, T, c_int, c_int, OUT],
    "GetSNMPValueBinary": [T, T, T, c_int, c_int, OUT, INT],
    "GetSNMPNextValueInt": [T, T, T, c_int, c_int, INT],
    "GetSNMPNextValueString": [T, T, T, c_int, c_int, OUT],
    "GetSNMPNextValueBinary": [T, T, T, c_int, c_int, OUT, INT],
    "GetHTTPStringData": [T, T, OUT],
    "GetHTTPBinaryData": [T, T, OUT, INT],
    "SetHTTPData": [T, T, T, c_int, c_char_p, c_int, OUT, INT],
    "SetHTTPDataWithAuth": [T, T, T, c_int, c_char_p, c_int, T, T, OUT, INT],
    "GetHTTPMode": [T, T, INT],
    "GetUSBControlData": [T, USBCONTROL_INFO, c_int, OUT, POINTER(c_uint)],
    "GetUSBBulkData": [T, c_int, USBBULK_INFO, c_int, OUT, INT],
}
for name, argtypes in SIGNATURES.items():
    function = getattr(lib, name)
    function.argtypes = argtypes
    function.restype = c_int

kept = []


def u16(text):
    """A null-terminated UTF-16LE text that lives as long as the test."""
    if text is None:
        return None
    buffer = ctypes.create_string_buffer(text.encode("utf-16-le") + b"\0\0")
    kept.append(buffer)
    return ctypes.cast(buffer, c_void_p)


SENTINEL = 0x1234


class Outs:
    """Fresh out variables holding a sentinel, so that an answer of 6 can be seen to leave them."""

    def __init__(self):
        self.out = c_void_p(SENTINEL)
        self.number = c_int(-7)
        self.unsigned = c_uint(99)

    def untouched(self):
        return self.out.value == SENTINEL and self.number.value == -7 and self.unsigned.value == 99


callback = DeviceCallback(lambda document: 1)
query = QueryCallback(lambda code, status, address, mac: None)
Q = DeviceDataQuery(0, None, 0, 0)
N = NetworkReadSettings(None, 0, 0, 0)
U = USBReadSettings(0, 0)
C = USBCONTROL_INFO(0xC1, 0xE0, 0, 0)
B = USBBULK_INFO()
A = u16("198.18.0.11")
M = u16("00:11:22:33:44:55")
E = u16("")

# (export, arguments made from a fresh Outs) answering 6.
ROWS = [
    ("FreeData", lambda o: [None]),
    ("FreeData", lambda o: [byref(c_void_p(None))]),
    ("FreeDeviceList", lambda o: [None]),
    ("FreeDeviceList", lambda o: [byref(c_void_p(None))]),
    ("GetDeviceInformation", lambda o: [None, byref(o.out), None]),
    ("GetDeviceInformation", lambda o: [E, byref(o.out), None]),
    ("GetDeviceInformation", lambda o: [A, None, None]),
    ("IsOnlineDevice", lambda o: [None, None, byref(o.number)]),
    ("IsOnlineDevice", lambda o: [E, None, byref(o.number)]),
    ("IsOnlineDevice", lambda o: [A, None, None]),
    ("GetLocalDeviceInformation", lambda o: [None, 0, byref(o.out)]),
    ("GetLocalDeviceInformation", lambda o: [E, 5, byref(o.out)]),
    ("GetLocalDeviceInformation", lambda o: [A, 0, None]),
    ("GetLocalDeviceInfoForDevicePath", lambda o: [None, byref(o.out)]),
    ("GetLocalDeviceInfoForDevicePath", lambda o: [E, byref(o.out)]),
    ("GetLocalDeviceInfoForDevicePath", lambda o: [A, None]),
    ("GetConnectedDevicesByAutomaticSearch", lambda o: [None, 0, None, callback]),
    ("GetConnectedDevicesByIPRangeSearch", lambda o: [None, A, A, None, callback]),
    ("GetIPAddressFromCache", lambda o: [None, 1, None, byref(o.out), byref(o.number)]),
    ("GetIPAddressFromCache", lambda o: [M, 0, None, byref(o.out), byref(o.number)]),
    ("GetIPAddressFromCache", lambda o: [M, 1, None, None, byref(o.number)]),
    ("GetIPAddressFromCache", lambda o: [M, 1, None, byref(o.out), None]),
    ("UpdateCache", lambda o: [None, M, E, E]),
    ("UpdateCache", lambda o: [A, None, E, E]),
    ("UpdateCache", lambda o: [A, M, None, E]),
    ("UpdateCache", lambda o: [A, M, E, None]),
    ("GetStringDataviaUSB", lambda o: [0, A, Q, E, U, None]),
    ("GetBinaryDataviaUSB", lambda o: [0, A, Q, E, U, None, byref(o.number)]),
    ("GetBinaryDataviaUSB", lambda o: [0, A, Q, E, U, byref(o.out), None]),
    ("GetStringDataviaNetwork", lambda o: [0, A, Q, E, N, None]),
    ("GetBinaryDataviaNetwork", lambda o: [0, A, Q, E, N, None, byref(o.number)]),
    ("GetBinaryDataviaNetwork", lambda o: [0, A, Q, E, N, byref(o.out), None]),
    ("GetHTTPStringData", lambda o: [A, E, None]),
    ("GetHTTPBinaryData", lambda o: [A, E, None, byref(o.number)]),
    ("GetHTTPBinaryData", lambda o: [A, E, byref(o.out), None]),
    ("SetHTTPData", lambda o: [A, E, E, 0, None, 5, byref(o.out), byref(o.number)]),
    ("SetHTTPData", lambda o: [A, E, E, 0, b"abc", -1, byref(o.out), byref(o.number)]),
    ("SetHTTPData", lambda o: [A, E, E, 0, b"abc", 3, None, byref(o.number)]),
    ("SetHTTPData", lambda o: [A, E, E, 0, b"abc", 3, byref(o.out), None]),
    ("SetHTTPDataWithAuth", lambda o: [A, E, E, 1, None, 5, None, None, byref(o.out), byref(o.number)]),
    ("SetHTTPDataWithAuth", lambda o: [A, E, E, 1, b"abc", -3, E, E, byref(o.out), byref(o.number)]),
    ("SetHTTPDataWithAuth", lambda o: [A, E, E, 1, b"abc", 3, E, E, None, byref(o.number)]),
    ("SetHTTPDataWithAuth", lambda o: [A, E, E, 1, b"abc", 3, E, E, byref(o.out), None]),
    ("GetHTTPMode", lambda o: [A, E, None]),
    ("GetUSBControlData", lambda o: [A, C, 0, None, byref(o.unsigned)]),
    ("GetUSBControlData", lambda o: [A, C, 0, byref(o.out), None]),
    ("GetUSBBulkData", lambda o: [A, 1, B, 0, None, byref(o.number)]),
    ("GetUSBBulkData", lambda o: [A, 1, B, 0, byref(o.out), None]),
]
for name in ("QueryDeviceAddress", "QueryDeviceAddressSync"):
    ROWS += [
        (name, lambda o: [None, M, query, 1, None]),
        (name, lambda o: [A, None, query, 1, None]),
        (name, lambda o: [A, M, QueryCallback(), 1, None]),
        (name, lambda o: [A, M, query, 0, None]),  # every other argument valid
    ]
for name in ("GetSNMPValueInt", "GetSNMPNextValueInt"):
    ROWS.append((name, lambda o: [A, u16("1.3.6.1"), None, 0, 0, None]))
for name in ("GetSNMPValueString", "GetSNMPNextValueString"):
    ROWS.append((name, lambda o: [A, u16("1.3.6.1"), None, 0, 0, None]))
for name in ("GetSNMPValueBinary", "GetSNMPNextValueBinary"):
    ROWS += [
        (name, lambda o: [A, u16("1.3.6.1"), None, 0, 0, None, byref(o.number)]),
        (name, lambda o: [A, u16("1.3.6.1"), None, 0, 0, byref(o.out), None]),
    ]

for number, (name, arguments) in enumerate(ROWS):
    outs = Outs()
    result = getattr(lib, name)(*arguments(outs))
    check(result == 6, "row %d %s answered %d, not 6" % (number, name, result))
    check(outs.untouched(), "row %d %s changed an out variable" % (number, name))
checked = {name for name, _ in ROWS}
for name in SIGNATURES:
    if name not in checked and name not in ("AddFirewallException", "RemoveFirewallException",
                                            "SetSNMPCommunityName"):
        failures.append("%s has no argument-error row" % name)

# Past the checks, null texts that no check names count as empty and are never read, and a
# searcher export answers 0 with the caller's variable untouched.
PASSING = [
    ("GetDeviceInformation", lambda o: [A, byref(o.out), None], 0),
    ("GetLocalDeviceInformation", lambda o: [A, 0, byref(o.out)], 0),
    ("GetConnectedDevicesByIPRangeSearch", lambda o: [byref(o.out), None, None, None, DeviceCallback()], 0),
    ("QueryDeviceAddress", lambda o: [E, E, query, 1, None], 0),
    ("UpdateCache", lambda o: [E, E, E, E], 17),
    ("SetHTTPData", lambda o: [None, None, None, 0, None, 0, byref(o.out), byref(o.number)], 1),
    ("GetUSBBulkData", lambda o: [None, 2, B, 0, byref(o.out), byref(o.number)], 1),
    ("GetBinaryDataviaNetwork", lambda o: [6, None, Q, None, N, byref(o.out), byref(o.number)], 13),
]
for name, arguments, expected in PASSING:
    outs = Outs()
    result = getattr(lib, name)(*arguments(outs))
    check(result == expected, "%s answered %d, not %d" % (name, result, expected))
    check(outs.untouched(), "%s changed an out variable" % name)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("records match the C layout; %d argument-error rows answer 6" % len(ROWS))
