#!/usr/bin/env python3
"""Writes CcdTimingTables.h and CcdTimingTables.cpp from ccd_tables.txt.

Positions the maker's data leaves open stay open in the output (the register code carries
bit 31); nothing is filled in. The generator checks every table's length, the pairs the data
file expects at given positions, and that computed entries equal the stored ones at the line
fields' start values. With --check it compares the committed files with what it would write
and fails when they differ; --summary lists every table with its open positions.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "ccd_tables.txt")
OUT_H = os.path.join(HERE, "CcdTimingTables.h")
OUT_CPP = os.path.join(HERE, "CcdTimingTables.cpp")

UNKNOWN = None  # an open register number or value
PAUSE = 0xFFFF
FIELDS = {"ll13": 0, "pe13": 1, "mf13": 2, "llmask": 3, "c4lb": 4}
FIELD_NAMES = ["LineLength13", "PulseEnd13", "MinFrameLines13", "LineLengthMask", "Ctrl4LineBlank"]


class DataError(Exception):
    pass


def num(text):
    if text == "?":
        return UNKNOWN
    return int(text, 0)


class Table:
    def __init__(self, name, length, form):
        self.name = name
        self.length = length
        self.form = form
        self.items = []
        self.pairs = None
        self.computed = []  # (index from 0, field, add)
        self.start = None
        self.copied = False


class Lut:
    def __init__(self, name):
        self.name = name
        self.values = [UNKNOWN] * 256


def block640(base, b1, b2):
    values = {0: 0x69A003, 1: b1, 2: b2, 4: 0x69A000, 6: 1, 10: 0xE802C, 11: 0x3FFFFFF, 12: 0x3FFFFFF,
              14: 0x5800D, 15: 0x10C00D}
    return [[base + i, values.get(i, 0)] for i in range(20)]


def block748(first_reg, base, b1, b2):
    values = {0: 0x780003, 1: b1, 2: b2, 4: 0x780000, 6: 1, 10: 0x10A02A, 11: 0x3FFFFFF, 12: 0x3FFFFFF,
              13: 0xE00000, 14: 0x54004, 15: 0x13C003}
    return [[first_reg if i == 0 else base + i, values.get(i, 0)] for i in range(20)]


def compute(field, add, lb, ll, c4, mf, pe):
    if field == "ll13":
        return (ll << 13) + add
    if field == "pe13":
        return (pe << 13) + add
    if field == "mf13":
        return (mf << 13) + add
    if field == "llmask":
        return 0x3FFE000 + ll + add
    if field == "c4lb":
        return (c4 << 13) + lb + add
    raise DataError("unknown field " + field)


def parse(path):
    tables, luts, frags, order = {}, {}, {}, []
    current = None
    lines = open(path, encoding="utf-8").read().splitlines()

    def where(n):
        return "%s:%d" % (os.path.basename(path), n)

    for n, raw in enumerate(lines, 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        cmd, args = words[0], words[1:]
        if current is None:
            if cmd == "table":
                current = Table(args[0], int(args[1]), args[2] if len(args) > 2 else "five")
                if current.name in tables:
                    raise DataError(where(n) + ": table %s twice" % current.name)
                tables[current.name] = current
                order.append(current.name)
            elif cmd == "frag":
                current = ("frag", args[0])
                frags[args[0]] = []
            elif cmd == "lut":
                current = Lut(args[0])
                luts[args[0]] = current
            else:
                raise DataError(where(n) + ": unexpected " + cmd)
            continue
        if cmd == "end":
            current = None
            continue
        if isinstance(current, tuple):
            frags[current[1]].append((cmd, args, n))
        elif isinstance(current, Lut):
            lut_line(current, cmd, args, n, where)
        else:
            current.items.append((cmd, args, n))
    if current is not None:
        raise DataError("missing end")
    for name in order:
        build(tables[name], tables, frags, where)
    return tables, luts, order


def lut_line(lut, cmd, args, n, where):
    if cmd == "list":
        first = int(args[0], 0)
        for i, v in enumerate(args[1:]):
            lut.values[first + i] = int(v, 0)
    elif cmd == "range":
        for i in range(int(args[0]), int(args[1]) + 1):
            lut.values[i] = int(args[2], 0)
    elif cmd == "at":
        lut.values[int(args[0])] = int(args[1], 0)
    elif cmd == "ident":
        for i in range(int(args[0]), int(args[1]) + 1):
            lut.values[i] = i
    elif cmd == "expectv":
        if lut.values[int(args[0])] != int(args[1]):
            raise DataError(where(n) + ": %s[%s] is not %s" % (lut.name, args[0], args[1]))
    elif cmd == "expectrange":
        first = int(args[0])
        for i, v in enumerate(args[1:]):
            if lut.values[first + i] != int(v):
                raise DataError(where(n) + ": %s[%d] is not %s" % (lut.name, first + i, v))
    elif cmd == "expectident":
        for i in range(int(args[0]), int(args[1]) + 1):
            if lut.values[i] != i:
                raise DataError(where(n) + ": %s[%d] is not %d" % (lut.name, i, i))
    else:
        raise DataError(where(n) + ": unexpected " + cmd)


def expand(items, frags, where):
    out = []
    for cmd, args, n in items:
        if cmd == "use":
            if args[0] not in frags:
                raise DataError(where(n) + ": no fragment " + args[0])
            out.extend(expand(frags[args[0]], frags, where))
        else:
            out.append((cmd, args, n))
    return out


def parse_pairs(cmd, args):
    if cmd == "p":
        reg = 48 if args[0] == "clk" else num(args[0])
        return [[reg, num(args[1])]]
    if cmd == "pause":
        return [[PAUSE, int(args[0], 0)]]
    if cmd == "run":
        first, last, value = int(args[0], 0), int(args[1], 0), num(args[2])
        return [[r, value] for r in range(first, last + 1)]
    if cmd == "list":
        first = int(args[0], 0)
        return [[first + i, num(v)] for i, v in enumerate(args[1:])]
    if cmd == "unknown":
        return [[UNKNOWN, UNKNOWN] for _ in range(int(args[0]))]
    if cmd == "block640":
        return block640(int(args[0], 0), num(args[1]), num(args[2]))
    if cmd == "block748":
        return block748(int(args[0], 0), int(args[1], 0), num(args[2]), num(args[3]))
    return None


def build(t, tables, frags, where):
    items = expand(t.items, frags, where)
    if items and items[0][0] == "copy":
        build_copy(t, items, tables, where)
        return
    # The pairs in order, with at most one fill whose length the rest of the table leaves;
    # then the changes, which address the finished positions.
    body, mods = [], []
    for cmd, args, n in items:
        if cmd in ("fill", "fillrun"):
            body.append(("fill", int(args[0], 0) if cmd == "fillrun" else None, n))
            continue
        pl = parse_pairs(cmd, args)
        if pl is not None:
            body.append(("pairs", pl))
        else:
            mods.append((cmd, args, n))
    fixed = sum(len(b[1]) for b in body if b[0] == "pairs")
    if sum(1 for b in body if b[0] == "fill") > 1:
        raise DataError("%s: more than one fill" % t.name)
    pairs = []
    for b in body:
        if b[0] == "pairs":
            pairs.extend(b[1])
            continue
        count = t.length - fixed
        if count < 0:
            raise DataError(where(b[2]) + ": %s is longer than %d without its fill" % (t.name, t.length))
        if b[1] is None:
            pairs.extend([[UNKNOWN, UNKNOWN] for _ in range(count)])
        else:
            pairs.extend([[b[1] + i, UNKNOWN] for i in range(count)])
    t.pairs = pairs
    for cmd, args, n in mods:
        apply_mod(t, cmd, args, n, where)
    if len(t.pairs) != t.length:
        raise DataError("%s: %d pairs, the loader walks %d" % (t.name, len(t.pairs), t.length))


def build_copy(t, items, tables, where):
    # A table made from another one: its lines apply in order (no fill).
    for cmd, args, n in items:
        if cmd == "copy":
            src = tables.get(args[0])
            if src is None or src.pairs is None:
                raise DataError(where(n) + ": copy of %s before it is defined" % args[0])
            t.pairs = [list(p) for p in src.pairs]
            t.computed = list(src.computed)
            t.start = src.start
            t.copied = True
            continue
        pl = parse_pairs(cmd, args)
        if pl is not None:
            t.pairs.extend(pl)
        else:
            apply_mod(t, cmd, args, n, where)
    if len(t.pairs) != t.length:
        raise DataError("%s: %d pairs, the loader walks %d" % (t.name, len(t.pairs), t.length))


def index_of(t, reg, n, where):
    hits = [i for i, p in enumerate(t.pairs) if p[0] == reg]
    if len(hits) != 1:
        raise DataError(where(n) + ": %s holds register %d %d times" % (t.name, reg, len(hits)))
    return hits[0]


def apply_mod(t, cmd, args, n, where):
    if cmd == "set":
        t.pairs[index_of(t, int(args[0], 0), n, where)][1] = num(args[1])
    elif cmd == "setat":
        t.pairs[int(args[0]) - 1][1] = num(args[1])
    elif cmd == "setpair":
        t.pairs[int(args[0]) - 1] = [num(args[1]), num(args[2])]
    elif cmd == "truncate":
        t.pairs = t.pairs[: int(args[0])]
        t.computed = [c for c in t.computed if c[0] < int(args[0])]
    elif cmd == "start":
        t.start = tuple(int(a, 0) for a in args)
    elif cmd in ("calc", "calcreg"):
        i = int(args[0]) - 1 if cmd == "calc" else index_of(t, int(args[0], 0), n, where)
        field, add = args[1], int(args[2], 0)
        if t.start is None:
            raise DataError(where(n) + ": computed entry before the start values")
        value = compute(field, add, *t.start)
        stored = t.pairs[i][1]
        if t.copied and stored != value:
            raise DataError(where(n) + ": %s pair %d holds %s, the start values give %d" % (t.name, i + 1, stored,
                                                                                             value))
        t.pairs[i][1] = value
        t.computed = [c for c in t.computed if c[0] != i] + [(i, field, add)]
    elif cmd == "expect":
        i = int(args[0]) - 1
        reg, value = num(args[1]), num(args[2])
        if i >= len(t.pairs) or t.pairs[i][0] != reg or (value is not UNKNOWN and t.pairs[i][1] != value):
            got = t.pairs[i] if i < len(t.pairs) else None
            raise DataError(where(n) + ": %s pair %d is %s, expected (%s, %s)" % (t.name, i + 1, got, args[1],
                                                                                   args[2]))
    else:
        raise DataError(where(n) + ": unexpected " + cmd)


# Names under which a loader finds a table another name already holds (the same pairs).
ALIASES = [
    ("FpgaCcd04", "FpgaCcd03"), ("FpgaCcd06", "FpgaCcd05"), ("FpgaCcd08", "FpgaCcd07"),
    ("S1", "FpgaCcd05"), ("FpgaCcd12", "FpgaCcd05"), ("FpgaCcd13", "FpgaCcd05"), ("FpgaCcd14", "FpgaCcd05"),
    ("T20", "W2"), ("T21W", "W3"), ("T21X", "S4"), ("I0", "H0"), ("I1", "H1"),
    ("CoreD0w", "D0w"), ("CoreD1x", "D1x"), ("CoreD1w", "D1w"),
]


def missing(pairs):
    return sum(1 for r, v in pairs if r is UNKNOWN or v is UNKNOWN)


def number(v):
    return ("0x%X" % v) if v > 4096 else str(v)


def cword(reg, value):
    if reg is UNKNOWN:
        return "kOpenPair"
    if value is UNKNOWN:
        return "OpenAt(%d)" % reg
    return "{%s, %s}" % (number(reg), number(value))


def render(tables, luts, order):
    names = list(order) + [a for a, _ in ALIASES]
    h = [
        "// Generated by gen_ccd_tables.py from ccd_tables.txt: edit those, then run the script.",
        "// Timing and lookup tables of the FPGA-clocked CCD cameras. A position the maker's data",
        "// leaves open holds an unknown pair (kCcdUnknownPair) or an unknown lookup entry.",
        "#pragma once",
        "",
        "#include <cstddef>",
        "#include <cstdint>",
        "",
        '#include "transport/Ezusb.h"',
        "",
        "// A pair the loader computes from the line fields at each load.",
        "enum class CcdLineField : std::uint8_t {",
        "    LineLength13,    // (lineLength << 13) + add",
        "    PulseEnd13,      // (pulseEnd << 13) + add",
        "    MinFrameLines13, // (minFrameLines << 13) + add",
        "    LineLengthMask,  // 0x3FFE000 + lineLength + add",
        "    Ctrl4LineBlank,  // (ctrl4Value << 13) + lineBlank + add",
        "};",
        "struct CcdComputedPair {",
        "    std::uint16_t index; // from 0",
        "    CcdLineField field;",
        "    std::uint32_t add;",
        "};",
        "struct CcdTimingTableInfo {",
        "    const char* name;",
        "    CcdRegisterTable table;",
        "    std::uint32_t missing; // pairs whose register or value the data leaves open",
        "    const CcdComputedPair* computed;",
        "    std::size_t computedCount;",
        "};",
        "// 256 bytes; `known` tells which entries the data gives.",
        "struct CcdLookupTable {",
        "    const char* name;",
        "    const std::uint8_t* values;",
        "    const std::uint8_t* known;",
        "    std::uint32_t missing;",
        "    bool Installable() const { return missing == 0; }",
        "};",
        "",
    ]
    for name in names:
        h.append("extern const CcdTimingTableInfo kCcdTiming%s;" % name)
    for name in luts:
        h.append("extern const CcdLookupTable kCcdLut%s;" % name)
    h += [
        "// The core's tables of the 2448 x 2040 first-revision camera (LoadRegisterTable(B)).",
        "extern const CcdRegisterTables kCcdCoreTables;",
        "// Every timing table by name (aliases included), and every lookup table.",
        "extern const CcdTimingTableInfo* const kCcdTimingCatalog[];",
        "extern const std::size_t kCcdTimingCatalogCount;",
        "extern const CcdLookupTable* const kCcdLutCatalog[];",
        "extern const std::size_t kCcdLutCatalogCount;",
    ]

    c = [
        "// Generated by gen_ccd_tables.py from ccd_tables.txt: edit those, then run the script.",
        '#include "cameras/ccd/tables/CcdTimingTables.h"',
        "",
        "// clang-format off",
        "namespace {",
        "// A pair the data leaves open, with or without its register number.",
        "constexpr CcdRegisterPair kOpenPair{kCcdUnknownPair | 0xFFFFu, 0};",
        "constexpr CcdRegisterPair OpenAt(std::uint32_t reg) { return {kCcdUnknownPair | reg, 0}; }",
    ]
    for name in order:
        t = tables[name]
        c.append("")
        c.append("// %s: %d pairs, %d open" % (name, t.length, missing(t.pairs)))
        c.append("constexpr CcdRegisterPair k%sPairs[%d] = {" % (name, t.length))
        row = ""
        for r, v in t.pairs:
            word = cword(r, v) + ","
            if row and len(row) + 1 + len(word) > 116:
                c.append("    " + row)
                row = ""
            row = (row + " " + word) if row else word
        if row:
            c.append("    " + row)
        c.append("};")
        if t.computed:
            c.append("constexpr CcdComputedPair k%sComputed[%d] = {" % (name, len(t.computed)))
            for i, field, add in sorted(t.computed):
                c.append("    {%d, CcdLineField::%s, %d}," % (i, FIELD_NAMES[FIELDS[field]], add))
            c.append("};")
    for name, lut in luts.items():
        vals = [v if v is not UNKNOWN else 0 for v in lut.values]
        known = [1 if v is not UNKNOWN else 0 for v in lut.values]
        c.append("")
        c.append("constexpr std::uint8_t k%sValues[256] = {" % name)
        for i in range(0, 256, 16):
            c.append("    " + ", ".join(str(v) for v in vals[i:i + 16]) + ",")
        c.append("};")
        c.append("constexpr std::uint8_t k%sKnown[256] = {" % name)
        for i in range(0, 256, 32):
            c.append("    " + ", ".join(str(v) for v in known[i:i + 32]) + ",")
        c.append("};")
    c.append("} // namespace")
    c.append("")

    def info(alias, name):
        t = tables[name]
        comp = ("k%sComputed, %d" % (name, len(t.computed))) if t.computed else "nullptr, 0"
        return 'const CcdTimingTableInfo kCcdTiming%s = {"%s", {k%sPairs, %d}, %d, %s};' % (
            alias, alias, name, t.length, missing(t.pairs), comp)

    for name in order:
        c.append(info(name, name))
    for alias, name in ALIASES:
        c.append(info(alias, name))
    for name, lut in luts.items():
        miss = sum(1 for v in lut.values if v is UNKNOWN)
        c.append('const CcdLookupTable kCcdLut%s = {"%s", k%sValues, k%sKnown, %d};' % (name, name, name, name, miss))
    c.append("")
    c.append("const CcdRegisterTables kCcdCoreTables = {")
    c.append("    {kCoreD0xPairs, %d}, {kD0wPairs, %d}, {kD1xPairs, %d}, {kD1wPairs, %d}};"
             % (tables["CoreD0x"].length, tables["D0w"].length, tables["D1x"].length, tables["D1w"].length))
    c.append("")
    c.append("const CcdTimingTableInfo* const kCcdTimingCatalog[] = {")
    for name in names:
        c.append("    &kCcdTiming%s," % name)
    c.append("};")
    c.append("const std::size_t kCcdTimingCatalogCount = %d;" % len(names))
    c.append("const CcdLookupTable* const kCcdLutCatalog[] = {")
    for name in luts:
        c.append("    &kCcdLut%s," % name)
    c.append("};")
    c.append("const std::size_t kCcdLutCatalogCount = %d;" % len(luts))
    c.append("// clang-format on")
    return "\n".join(h) + "\n", "\n".join(c) + "\n"


def main(argv):
    try:
        tables, luts, order = parse(DATA)
    except DataError as e:
        print("ccd tables: " + str(e), file=sys.stderr)
        return 2
    header, source = render(tables, luts, order)
    if "--summary" in argv:
        for name in order:
            print("%-10s %4d pairs, %4d open" % (name, tables[name].length, missing(tables[name].pairs)))
        for name, lut in luts.items():
            print("%-10s  256 entries, %3d open" % (name, sum(1 for v in lut.values if v is UNKNOWN)))
    if "--check" in argv:
        stale = []
        for path, text in ((OUT_H, header), (OUT_CPP, source)):
            try:
                current = open(path, encoding="utf-8").read()
            except OSError:
                current = None
            if current != text:
                stale.append(os.path.basename(path))
        if stale:
            print("ccd tables: out of date with ccd_tables.txt: " + ", ".join(stale) + " (run gen_ccd_tables.py)",
                  file=sys.stderr)
            return 1
        print("ccd tables: generated files match ccd_tables.txt")
        return 0
    if "--summary" not in argv:
        for path, text in ((OUT_H, header), (OUT_CPP, source)):
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
