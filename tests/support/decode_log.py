#!/usr/bin/env python3
"""Decodes encrypted log lines without the project's C++ code (standard library + openssl).

Each log line is Base64 of D = C[16:], where C = AES-128-CBC(key, iv=V, H || M || padding),
V is the writer's chain value (zero for a new writer, else the last cipher block of its
previous line), H the 32 upper-case hexadecimal characters of V, M the text and padding the
spaces up to a multiple of 16. So M = CBC-decrypt(key, iv=D[:16], D[16:]).

Prints the plain lines in order, one per input line, to standard output. Trailing padding
(up to 15 spaces) is removed unless --keep-padding is given; real trailing spaces of a text
cannot be told from padding.

--check-chain also verifies that every line either continues the chain of the line before it
or starts a new chain from a zero chain value (a new writer: a restart, a new output): it
re-encrypts H under the line's V and compares with D[:16].

Exit status: 0 when all lines decoded (and chained), 1 otherwise (message on standard error).
"""

import argparse
import base64
import binascii
import importlib.util
import os
import re
import subprocess
import sys

BLOCK = 16
ZERO = bytes(BLOCK)


def default_key():
    # The key lives in the generator of the embedded store, the one place that defines it.
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "..", "core", "sys", "libutils", "make_secret_store.py")
    module_spec = importlib.util.spec_from_file_location("make_secret_store", path)
    module = importlib.util.module_from_spec(module_spec)
    # Loading it would otherwise leave its bytecode in a __pycache__ beside it, in the sources.
    sys.dont_write_bytecode = True
    module_spec.loader.exec_module(module)
    return module.LOG_KEY


def ecb(key, data, decrypt):
    """AES-128-ECB over whole blocks, done by openssl in one process."""
    if not data:
        return b""
    command = ["openssl", "enc", "-aes-128-ecb", "-nopad", "-K", key.hex()]
    if decrypt:
        command.insert(2, "-d")
    result = subprocess.run(command, input=data, capture_output=True, check=False)
    if result.returncode != 0 or len(result.stdout) != len(data):
        raise RuntimeError("openssl failed: " + result.stderr.decode(errors="replace").strip())
    return result.stdout


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def chain_text(v):
    return v.hex().upper().encode("ascii")


def parse(lines):
    blobs = []
    for number, line in enumerate(lines, 1):
        text = line.rstrip("\r\n")
        try:
            blob = base64.b64decode(text, validate=True)
        except binascii.Error as error:
            raise ValueError("line %d: not Base64 (%s): %r" % (number, error, text))
        if len(blob) < BLOCK or len(blob) % BLOCK != 0:
            raise ValueError("line %d: %d bytes, expected a multiple of 16 and at least 16" % (number, len(blob)))
        blobs.append(blob)
    return blobs


def decode(blobs, key):
    """Returns the plain texts (with padding) and, per line, the decrypted first block."""
    decrypted = ecb(key, b"".join(blobs), decrypt=True)
    texts, heads = [], []
    pos = 0
    for blob in blobs:
        plain = decrypted[pos : pos + len(blob)]
        pos += len(blob)
        heads.append(plain[:BLOCK])
        # CBC: each plain block is the block cipher's output XOR the cipher block before it.
        texts.append(xor(plain[BLOCK:], blob[:-BLOCK]))
    return texts, heads


def check_chain(blobs, heads, key):
    """Line numbers (1-based) that neither continue the chain nor start a new one."""
    values = [ZERO] + [blob[-BLOCK:] for blob in blobs[:-1]]
    # First cipher block C0 = E(V ^ H[:16]) for each line's V, and for a fresh chain.
    firsts = ecb(key, b"".join(xor(v, chain_text(v)[:BLOCK]) for v in values + [ZERO]), decrypt=False)
    fresh = firsts[-BLOCK:]
    broken = []
    for i, (v, head) in enumerate(zip(values, heads)):
        # D[:16] = C1 = E(C0 ^ H[16:]), so decrypting it gives C0 ^ H[16:].
        continues = xor(head, chain_text(v)[BLOCK:]) == firsts[i * BLOCK : (i + 1) * BLOCK]
        restarts = xor(head, chain_text(ZERO)[BLOCK:]) == fresh
        if not (continues or restarts):
            broken.append(i + 1)
    return broken


def strip_padding(text):
    stripped = text.rstrip(b" ")
    return text[: max(len(stripped), len(text) - (BLOCK - 1))]


# ---- Stored texts ---------------------------------------------------------------------
# Source-file names and fixed message texts are carried by the program already encrypted,
# as "@@" + Base64 + "@@" (core/sys/libutils/logger/StoredText.h). Each is encrypted like a
# log line of its own (with a chain value of its own), so it decrypts by the same rule.

STORED = re.compile(rb"@@([A-Za-z0-9+/]+={0,2})@@")


def decode_stored_texts(texts, key):
    """Replaces every stored text inside the given plain lines by its clear text."""
    found = []
    for text in texts:
        for match in STORED.finditer(text):
            blob = base64.b64decode(match.group(1))
            if len(blob) >= BLOCK and len(blob) % BLOCK == 0:
                found.append(blob)
    clear, _ = decode(found, key) if found else ([], [])
    clear_by_blob = {}
    for blob, plain in zip(found, clear):
        clear_by_blob[blob] = plain.rstrip(b"\0")

    def replace(match):
        return clear_by_blob.get(base64.b64decode(match.group(1)), match.group(0))

    return [STORED.sub(replace, text) for text in texts]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file", nargs="?", help="log file (default: standard input)")
    parser.add_argument("--key", help="log key as 32 hexadecimal characters (default: the build's log key)")
    parser.add_argument("--check-chain", action="store_true", help="fail when a line breaks the chain")
    parser.add_argument("--keep-padding", action="store_true", help="keep the padding spaces")
    parser.add_argument("--stored-texts", action="store_true", help="show stored texts (@@...@@) in clear")
    args = parser.parse_args()
    try:
        key = bytes.fromhex(args.key) if args.key else default_key()
        if len(key) != BLOCK:
            raise ValueError("key of %d bytes, expected 16" % len(key))
        if args.file:
            with open(args.file, encoding="ascii", errors="replace", newline="\n") as f:
                lines = f.readlines()
        else:
            lines = sys.stdin.readlines()
        blobs = parse(lines)
        texts, heads = decode(blobs, key)
        if args.check_chain:
            broken = check_chain(blobs, heads, key)
            if broken:
                raise ValueError("lines breaking the chain: " + ", ".join(str(n) for n in broken))
        if not args.keep_padding:
            texts = [strip_padding(text) for text in texts]
        if args.stored_texts:
            texts = decode_stored_texts(texts, key)
    except (OSError, ValueError, RuntimeError) as error:
        print("decode_log.py: %s" % error, file=sys.stderr)
        return 1
    out = sys.stdout.buffer
    for text in texts:
        out.write(text + b"\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
