"""Prints the offset, DST flag, abbreviation and repeat shift of zones at given instants.

Reads lines "<zone> <utc seconds>..." on stdin and answers each with
"<zone> <offset> <isdst> <abbreviation> <shift>..." using the zoneinfo module
over the zone folder named by the first argument. The shift is 0 unless the
local time also occurs at another instant (a clock set back): then it is that
instant minus the given one.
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
            instant = int(text)
            local = datetime.datetime.fromtimestamp(instant, zone)
            wall = local.replace(tzinfo=None)
            passes = [int(wall.replace(tzinfo=zone, fold=fold).timestamp()) for fold in (0, 1)]
            other = passes[1] if passes[0] == instant else passes[0]
            answers.append("%d %d %s %d" % (local.utcoffset() // datetime.timedelta(seconds=1),
                                            1 if local.dst() != zero else 0, local.tzname(),
                                            other - instant))
        out.write(" ".join(answers) + "\n")


main()
