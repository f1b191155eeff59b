#!/usr/bin/python3
"""Reads exported files independently of the viewer and prints them as
tab-separated lines for the tests to compare with the generator's records.

  export_reader.py tob1 FILE    H<TAB>field... for each header line, then
                                R<TAB>SECONDS<TAB>NANOSECONDS<TAB>RECORD<TAB>value...
                                (values as the exact doubles of the singles)
  export_reader.py text FILE    the rows as Python's csv reads them, TAB-joined
  export_reader.py diag RECORDS FILE
                                checks FILE against a model of the change rule:
                                RECORDS holds "seconds nanoseconds diag names"
                                lines (UTC; the DIAG bit names of the record's
                                section, comma-separated, "-" for none); a
                                watched bit the names do not list reads 0.
Exit status 1 with a message on standard error when a file is malformed.
"""
import csv
import datetime
import struct
import sys

SIZES = {"UINT4": ("<I", 4), "IEEE4": ("<f", 4)}


def fail(text):
    sys.stderr.write(text + "\n")
    sys.exit(1)


def read_tob1(path):
    with open(path, "rb") as f:
        data = f.read()
    lines = []
    at = 0
    for _ in range(5):
        end = data.find(b"\r\n", at)
        if end < 0:
            fail("header line missing")
        lines.append(data[at:end].decode("ascii"))
        at = end + 2
    header = []
    for line in lines:
        fields = next(csv.reader([line]))
        if any(not part.startswith('"') or not part.endswith('"') for part in line.split(",")):
            fail("unquoted header field: " + line)
        header.append(fields)
    layout = "<"
    size = 0
    for kind in header[4]:
        if kind not in SIZES:
            fail("unknown type " + kind)
        layout += SIZES[kind][0][1]
        size += SIZES[kind][1]
    if any(len(line) != len(header[4]) for line in header[1:4]):
        fail("header lines of different lengths")
    body = data[at:]
    if len(body) % size != 0:
        fail("partial record at the end")
    out = ["H\t" + "\t".join(fields) for fields in header]
    for offset in range(0, len(body), size):
        row = struct.unpack_from(layout, body, offset)
        out.append("R\t" + "\t".join(repr(v) for v in row))
    print("\n".join(out))


def read_text(path):
    with open(path, newline="") as f:
        data = f.read()
    if "\r" in data:
        fail("CR in a text export")
    for row in csv.reader(data.split("\n")[:-1], delimiter="\t"):
        print("\t".join(row))


def check_diag(records_path, path):
    watched = ["NOSIGNAL", "MOTORSPINNING", "PUMPON", "TOPHEATERON", "BOTTOMHEATERON"]
    expected = ["TIMESTAMP\tSECONDS\tDIAG\tNOSIGNAL\tMOTOR\tPUMP\tTOPHEATER\tBOTTOMHEATER"]
    previous = [0] * 5
    start = None
    epoch = datetime.datetime(1970, 1, 1)
    with open(records_path) as f:
        for line in f:
            seconds, nanoseconds, diag, names = line.split()
            seconds, nanoseconds, diag = int(seconds), int(nanoseconds), int(diag)
            position = {}
            for i, name in enumerate(names.split(",") if names != "-" else []):
                position[name] = i
            bits = [position.get(name, 16) for name in watched]
            if start is None:
                start = seconds * 10**9 + nanoseconds
            now = [(diag >> b) & 1 if b < 16 else 0 for b in bits]
            if now != previous:
                stamp = epoch + datetime.timedelta(seconds=seconds)
                elapsed = seconds * 10**9 + nanoseconds - start
                expected.append("%s.%d\t%d.%09d\t%d\t%s" % (
                    stamp.strftime("%Y-%m-%d %H:%M:%S"), nanoseconds // 100000000,
                    elapsed // 10**9, elapsed % 10**9, diag, "\t".join(str(b) for b in now)))
            previous = now
    with open(path, newline="") as f:
        actual = f.read()
    if actual != "".join(line + "\n" for line in expected):
        got = actual.split("\n")
        for i, line in enumerate(expected):
            if i >= len(got) or got[i] != line:
                fail("line %d: expected %r, got %r" % (i + 1, line, got[i] if i < len(got) else None))
        fail("%d lines expected, %d found" % (len(expected), len(got) - 1))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "tob1":
        read_tob1(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "text":
        read_text(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "diag":
        check_diag(sys.argv[2], sys.argv[3])
    else:
        fail(__doc__)
