#!/usr/bin/env python3
"""Writes the configuration table that Tunekit carries: one accessor unit per configuration
(c0.cpp ... cN.cpp) and the header that declares them in table order (configAccessors.h).

Each accessor returns a configuration name and its .mem text, both stored obfuscated.

Names are in the '@' form that selection expects:
    FAMILY@...@VARIANT@REVISION@FIRST@SECOND
The family part and the first character of VARIANT make the selection prefix; FIRST is a
board number, SECOND a four-digit setting number. Configurations come in families of up to
three with the same prefix and FIRST, their SECOND numbers 500 apart, so that a device whose
SECOND lies 0 to 499 above a table entry's selects exactly that entry.

Each .mem text is one block at 0x600000 in the form the .mem writer produces, headed by a
comment line: a configuration section ("cFG" 0xA0, records, terminator) of a minimum firmware
version record, filler records of opaque settings and, last, the name record. It holds the
name the device reports once the configuration is programmed: SECOND raised by 5000, so that
it selects nothing, written with the separators a device uses.

Name and text lengths follow the buffer sizes of the device family's table (NAME_BUFFERS,
CONTENT_BUFFER_RANGE); every text fills its buffer but for the terminator.

Usage: make_configurations.py --out-dir DIR --count N
The output is deterministic: the same script always writes the same files.
"""

import argparse
import os
import random
import struct

# (name buffer size in bytes, number of configurations); a name fills its buffer but for
# the terminator.
NAME_BUFFERS = ((39, 2), (40, 42), (50, 1), (51, 2), (56, 12), (58, 17), (63, 6), (64, 3), (84, 2))
CONTENT_BUFFER_RANGE = (2749, 3381)

SECTION_ADDRESS = 0x600000
SECTION_IDENTIFIER = b"cFG\xa0"
NAME_TAG = 0x04B1
MIN_FIRMWARE_VERSION_TAG = 0x08B1
FILLER_TAGS = (0x0101, 0x0105, 0x0203, 0x0310, 0x0402, 0x0A01, 0x0C11, 0x1001)
UPDATED_SECOND_OFFSET = 5000
FAMILY_SIZE = 3
SECOND_STEP = 500

WORDS = (
    "DOCK", "HUB", "TRAVEL", "DUAL", "QUAD", "4K", "60HZ", "HDMI", "DP", "USBC", "PD65W", "PD100W",
    "ETH", "AUDIO", "PANEL", "OEM", "RETAIL", "EU", "US", "UK", "JP", "KVM", "MST", "SST", "DESK",
)
VARIANTS = ("A1", "B2", "C3", "D1", "E2", "F1", "G4", "H2", "K1", "M3", "P2", "S1", "T5", "V2")
DEVICE_SEPARATORS = " -._"


def family_prefix(rng, model, length):
    """A family text of exactly `length` characters: model, then '@'-joined words."""
    text = "QX9%03d" % model
    words = list(WORDS)
    rng.shuffle(words)
    for word in words:
        if len(text) + 1 + len(word) > length:
            break
        text += "@" + word
    missing = length - len(text)
    if missing == 1:
        text += "X"
    elif missing > 1:
        text += "@" + "".join(rng.choice("ABCDEFGHJKLMNPRSTUVWXYZ0123456789") for _ in range(missing - 1))
    assert len(text) == length
    return text


def make_names(rng):
    names = []
    model = 100
    for buffer_size, count in NAME_BUFFERS:
        length = buffer_size - 1
        for start in range(0, count, FAMILY_SIZE):
            model += rng.randrange(1, 7)
            variant = rng.choice(VARIANTS)
            revision = rng.randrange(1, 10)
            first = rng.randrange(10, 100)
            second = rng.randrange(10, 30) * 100
            suffix_length = len("@%s@R%d@%d@%d" % (variant, revision, first, second))
            family = family_prefix(rng, model, length - suffix_length)
            for i in range(min(FAMILY_SIZE, count - start)):
                names.append("%s@%s@R%d@%d@%d" % (family, variant, revision, first, second + i * SECOND_STEP))
    assert len(set(names)) == len(names)
    return names


def updated_device_name(rng, name):
    tokens = name.split("@")
    tokens[-1] = str(int(tokens[-1]) + UPDATED_SECOND_OFFSET)
    text = tokens[0]
    for token in tokens[1:]:
        text += rng.choice(DEVICE_SEPARATORS) + token
    return text


def record(tag, value):
    padding = b"\0" if len(value) % 2 else b""
    return struct.pack("<HH", tag, len(value)) + value + padding


def mem_text_length(byte_count):
    """Length of the .mem writer's text for byte_count bytes: address line, a newline and a
    blank per sixteen bytes, a blank and two digits per byte, the closing newline."""
    return len("@%08X" % SECTION_ADDRESS) + 2 * ((byte_count + 15) // 16) + 3 * byte_count + 1


def mem_text(data):
    text = "@%08X" % SECTION_ADDRESS
    for i, byte in enumerate(data):
        if i % 16 == 0:
            text += "\n "
        text += " %02X" % byte
    return text + "\n"


def section(rng, device_name, budget):
    """A configuration section whose .mem text takes at most `budget` characters. The name
    record comes last: a device's name is read as the last run of non-zero bytes of its
    section."""
    version = record(MIN_FIRMWARE_VERSION_TAG, bytes((10, rng.randrange(0, 5), rng.randrange(0, 13))))
    tail = record(NAME_TAG, device_name.encode("ascii")) + struct.pack("<HH", 0, 0)
    body = SECTION_IDENTIFIER + version
    assert mem_text_length(len(body) + len(tail)) <= budget
    while True:
        tag = rng.choice(FILLER_TAGS)
        size = rng.randrange(9, 200)
        while size > 0 and mem_text_length(len(body) + len(record(tag, bytes(size))) + len(tail)) > budget:
            size -= 1
        if size == 0:
            return body + tail
        body += record(tag, rng.randbytes(size))


def content(rng, device_name, length):
    comment = "# " + device_name
    data = section(rng, device_name, length - len(comment) - 1)
    padding = length - len(comment) - 1 - mem_text_length(len(data))
    text = comment + " " * min(padding, 1) + "-" * max(padding - 1, 0) + "\n" + mem_text(data)
    assert len(text) == length
    return text


def content_lengths(rng, count):
    low, high = CONTENT_BUFFER_RANGE[0] - 1, CONTENT_BUFFER_RANGE[1] - 1
    # Both ends of the range occur, the rest lies between.
    lengths = [low, high] + [rng.randrange(low, high + 1) for _ in range(count - 2)]
    rng.shuffle(lengths)
    return lengths


def cpp_literal(text, indent):
    lines = text.splitlines(keepends=True)
    return ("\n" + indent).join('"%s"' % line.replace("\n", "\\n") for line in lines)


def accessor_source(index, name, text, name_seed, content_seed):
    assert '"' not in name + text and "\\" not in name + text
    return """// Generated by app/make_configurations.py. Do not edit.
#include "app/configAccessors.h"

#include "core/sys/libutils/ObfuscatedString.h"

namespace qx::app {

ConfigEntry getConfig%(index)d() {
    static constexpr auto name = qx::sys::utils::MakeObfuscated<0x%(name_seed)08Xu>(%(name)s);
    static constexpr auto content = qx::sys::utils::MakeObfuscated<0x%(content_seed)08Xu>(
        %(content)s);
    return {name.plain(), content.plain()};
}

} // namespace qx::app
""" % {
        "index": index,
        "name": cpp_literal(name, ""),
        "name_seed": name_seed,
        "content": cpp_literal(text, "        "),
        "content_seed": content_seed,
    }


def header_source(count):
    declarations = "\n".join("[[nodiscard]] ConfigEntry getConfig%d();" % i for i in range(count))
    pointers = "\n".join("    &getConfig%d," % i for i in range(count))
    return """// Generated by app/make_configurations.py. Do not edit.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>

namespace qx::app {

// A configuration name and its .mem text.
using ConfigEntry = std::pair<std::string, std::string>;

%(declarations)s

inline constexpr std::size_t CONFIG_ACCESSOR_COUNT = %(count)d;

// In table order: the table keeps the first of two entries with the same name.
inline constexpr std::array<ConfigEntry (*)(), CONFIG_ACCESSOR_COUNT> CONFIG_ACCESSORS{
%(pointers)s
};

} // namespace qx::app
""" % {"declarations": declarations, "count": count, "pointers": pointers}


def write(path, text):
    with open(path, "w", encoding="ascii") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out-dir", required=True, help="directory of the generated sources")
    parser.add_argument("--count", required=True, type=int, help="number of accessors the build expects")
    args = parser.parse_args()
    rng = random.Random(0xC0F16)
    names = make_names(rng)
    if len(names) != args.count:
        parser.error("the table holds %d configurations, the build expects %d" % (len(names), args.count))
    os.makedirs(args.out_dir, exist_ok=True)
    for index, (name, length) in enumerate(zip(names, content_lengths(rng, len(names)))):
        text = content(rng, updated_device_name(rng, name), length)
        source = accessor_source(index, name, text, rng.getrandbits(32), rng.getrandbits(32))
        write(os.path.join(args.out_dir, "c%d.cpp" % index), source)
    write(os.path.join(args.out_dir, "configAccessors.h"), header_source(len(names)))


if __name__ == "__main__":
    main()
