#!/usr/bin/env python3
"""Write a firmware package (.spkg) with deterministic pseudo-random content.

The default variant "valid" is a well-formed package of 352,256 bytes; the other variants each break
exactly one rule of the format, or sit exactly on one of its limits.

Usage: make_package.py --out FILE [--variant NAME] [--seed N] [--version A.B.C]
       make_package.py --all-to DIR [--seed N] [--version A.B.C]   (every variant as DIR/NAME.spkg)
       make_package.py --list
"""

import argparse
import os
import random
import struct
import sys

PACKAGE_SIZE = 352256
MAX_SIZE = 0x200000
HEADER_SIZE = 12
TLV_OFFSET = 32
MAGIC = b"OBRU"

FIRMWARE_ID = b"LUMORA\0\0"            # zero padding is left out of the printed id
REVISION = b"R4172-lumora\0"           # odd length, terminating zero kept in the revision text
DEFAULT_VERSION = (10, 4, 12)
RELEASE_LEVEL = 2
FAST_UPGRADE = 1                       # "BD": 1 enabled


def record(tag, value):
    """One record: 2-character tag, 16-bit little-endian length, value, pad byte after an odd length."""
    pad = b"\0" if len(value) % 2 else b""
    return tag.encode("ascii") + struct.pack("<H", len(value)) + value + pad


def default_records(version, rng):
    return [
        record("RD", FIRMWARE_ID),
        record("RE", REVISION),
        record("VE", bytes(version)),
        record("RL", bytes([RELEASE_LEVEL])),
        record("OW", b"QX-9 firmware team\0"),
        record("DA", b"2024-03-11"),
        record("TI", b"14:07:52"),
        record("PT", rng.randbytes(6)),
        record("BD", bytes([FAST_UPGRADE])),   # odd-length record last: "odd-end" relies on it
    ]


def package(records, rng, size=PACKAGE_SIZE, tlv_offset=TLV_OFFSET, tlv_length=None, total=None, magic=MAGIC):
    area = b"".join(records)
    data = bytearray(rng.randbytes(size))
    data[0:4] = magic
    struct.pack_into("<IHH", data, 4, size if total is None else total, tlv_offset,
                     len(area) if tlv_length is None else tlv_length)
    data[tlv_offset:tlv_offset + len(area)] = area
    assert len(data) == size
    return bytes(data)


def replace(records, tag, new_record):
    return [new_record if r[:2] == tag.encode("ascii") else r for r in records]


def without(records, tag):
    return [r for r in records if r[:2] != tag.encode("ascii")]


def at_file_end(records, rng):
    # The 16-bit TLV offset cannot reach the end of a full-size package, so this one is small.
    area_size = len(b"".join(records))
    size = (HEADER_SIZE + area_size + 3) // 4 * 4
    return package(records, rng, size=size, tlv_offset=size - area_size)


def odd_end(records, rng):
    # The last record ("BD", 1 byte) ends exactly at the end of the area, without its pad byte.
    return package(records, rng, tlv_length=len(b"".join(records)) - 1)


def body_cut(records, rng):
    cut = records + [b"PT" + struct.pack("<H", 16) + rng.randbytes(8)]
    return package(cut, rng, tlv_length=len(b"".join(cut)))


VARIANTS = {
    "valid": lambda r, g: package(r, g),
    "max-size": lambda r, g: package(r, g, size=MAX_SIZE),
    "tlv-at-end": at_file_end,
    "odd-end": odd_end,
    "empty-tlv": lambda r, g: package(r, g, tlv_length=0),
    "two-ve": lambda r, g: package(r + [record("VE", bytes([11, 0, 3]))], g),
    "too-small": lambda r, g: package(r, g)[:11],
    "not-multiple-of-4": lambda r, g: package(r, g, size=PACKAGE_SIZE + 2),
    "too-large": lambda r, g: package(r, g, size=MAX_SIZE + 4),
    "bad-magic": lambda r, g: package(r, g, magic=b"URBO"),
    "length-mismatch": lambda r, g: package(r, g, total=PACKAGE_SIZE + 1),
    "tlv-overflow": lambda r, g: package(r, g, size=0x10000, tlv_length=0x10000 - TLV_OFFSET + 1),
    "tlv-header-cut": lambda r, g: package(r, g, tlv_length=len(b"".join(r)) + 2),
    "tlv-body-cut": body_cut,
    "wrong-length-rd": lambda r, g: package(replace(r, "RD", record("RD", FIRMWARE_ID[:7])), g),
    "wrong-length-ve": lambda r, g: package(replace(r, "VE", record("VE", b"\x0a\x04\x0c\x00")), g),
    "wrong-length-rl": lambda r, g: package(replace(r, "RL", record("RL", b"\x02\x00")), g),
    # Fast-upgrade flag ("BD") variants for the package patcher; all valid packages.
    "bd-0": lambda r, g: package(replace(r, "BD", record("BD", b"\x00")), g),
    "bd-2": lambda r, g: package(replace(r, "BD", record("BD", b"\x02")), g),
    "bd-length-2": lambda r, g: package(replace(r, "BD", record("BD", b"\x01\x00")), g),
    "no-bd": lambda r, g: package(without(r, "BD"), g),
    "two-bd": lambda r, g: package(r + [record("BD", bytes([FAST_UPGRADE]))], g),
    "no-bd-header-cut": lambda r, g: package(without(r, "BD"), g, tlv_length=len(b"".join(without(r, "BD"))) + 2),
    "no-bd-body-cut": lambda r, g: body_cut(without(r, "BD"), g),
}


def parse_version(text):
    parts = text.split(".")
    if len(parts) != 3 or not all(p.isdigit() and int(p) < 256 for p in parts):
        raise argparse.ArgumentTypeError(f"version '{text}' is not A.B.C with parts 0 to 255")
    return tuple(int(p) for p in parts)


def main():
    parser = argparse.ArgumentParser(description="Write a firmware package (.spkg).")
    parser.add_argument("--out", help="file to write")
    parser.add_argument("--all-to", metavar="DIR", help="write every variant into DIR as NAME.spkg")
    parser.add_argument("--variant", default="valid", choices=sorted(VARIANTS))
    parser.add_argument("--seed", type=int, default=1, help="seed of the pseudo-random content")
    parser.add_argument("--version", type=parse_version, default=DEFAULT_VERSION, help="firmware version A.B.C")
    parser.add_argument("--list", action="store_true", help="print the variant names and stop")
    args = parser.parse_args()
    if args.list:
        print("\n".join(VARIANTS))
        return 0
    if args.all_to:
        os.makedirs(args.all_to, exist_ok=True)
        for name in VARIANTS:
            write(os.path.join(args.all_to, name + ".spkg"), name, args)
        return 0
    if not args.out:
        parser.error("--out or --all-to is required")
    write(args.out, args.variant, args)
    return 0


def write(path, variant, args):
    # A fresh generator per variant, so a variant has the same bytes however it was asked for.
    rng = random.Random(args.seed)
    data = VARIANTS[variant](default_records(args.version, rng), rng)
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    sys.exit(main())
