#!/usr/bin/env python3
"""Prints the application manifest embedded in a Windows program (the RT_MANIFEST resource 1 that
the system reads when it starts the program), or fails when there is none.

Usage: pe_manifest.py PROGRAM.exe
"""
import struct
import sys
import xml.etree.ElementTree

RT_MANIFEST = 24
CREATEPROCESS_MANIFEST_RESOURCE_ID = 1


def manifest(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    if resource_rva == 0:
        raise ValueError("no resources")
    table = optional + optional_size
    spans = []
    for index in range(sections):
        size, rva, raw_size, raw = struct.unpack_from("<IIII", data, table + index * 40 + 8)
        spans.append((rva, max(size, raw_size), raw))

    def offset(rva):
        for start, size, raw in spans:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("RVA %#x in no section" % rva)

    base = offset(resource_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<12xHH", data, base + directory)
        for index in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + index * 8)
            yield name, target

    def find(directory, wanted):
        for name, target in entries(directory):
            if wanted is None or name == wanted:
                return target
        raise ValueError("no manifest resource")

    names = find(0, RT_MANIFEST) & 0x7FFFFFFF
    languages = find(names, CREATEPROCESS_MANIFEST_RESOURCE_ID) & 0x7FFFFFFF
    leaf = find(languages, None)
    rva, size = struct.unpack_from("<II", data, base + leaf)
    start = offset(rva)
    return data[start:start + size]


def main():
    try:
        text = manifest(open(sys.argv[1], "rb").read())
        xml.etree.ElementTree.fromstring(text)  # as the system's loader, it takes no broken XML
    except (ValueError, struct.error, xml.etree.ElementTree.ParseError) as problem:
        print("%s: %s" % (sys.argv[1], problem), file=sys.stderr)
        return 1
    sys.stdout.write(text.decode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
