"""Prints the offset, DST flag and abbreviation of zones at given instants.

Reads lines "<zone> <utc seconds>..." on stdin and answers each with
"<zone> <offset> <isdst> <abbreviation>..." using the zoneinfo module over the
zone folder named by the first argument.
"""
import datetime
import sys
import zoneinfo


def main():
    folder = sys.argv[1]
    zero = datetime.timedelta(0)
    out = sys.stdout
    for line in sys.stdin:
        fields = line.split()
        if not fields:
            continue
        name = fields[0]
        with open(folder + "/" + name, "rb") as data:
            zone = zoneinfo.ZoneInfo.from_file(data, key=name)
        answers = [name]
        for text in fields[1:]:
            local = datetime.datetime.fromtimestamp(int(text), zone)
            answers.append("%d %d %s" % (local.utcoffset() // datetime.timedelta(seconds=1),
                                         1 if local.dst() != zero else 0, local.tzname()))
        out.write(" ".join(answers) + "\n")


main()
