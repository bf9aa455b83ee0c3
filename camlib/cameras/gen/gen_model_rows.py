#!/usr/bin/env python3
"""Writes the library's table of camera models from models.txt.

    gen_model_rows.py [--data FILE] [--out-dir DIR]   check the data, then write
                                                      DIR/ModelRows.cpp, DIR/ModelFactories.h and
                                                      the udev rules (camlib/udev/70-zarvix.rules;
                                                      DIR/70-zarvix.rules with another DIR)
    gen_model_rows.py --check [--data FILE] [--out-dir DIR]
                                                      fail when the files in DIR differ
                                                      from a fresh generation

The data file is checked first: a malformed or inconsistent line stops the script with
its line number and exit status 1, and nothing is written. Outputs go to temporary
files that are renamed into place only when both are complete.

Display names are made here by one rule (see display_name); the data holds none.
"""

import argparse
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_DATA = os.path.join(HERE, "models.txt")
DEFAULT_OUT = os.path.dirname(HERE)
ROWS_FILE = "ModelRows.cpp"
FACTORIES_FILE = "ModelFactories.h"
# The udev rules: one line per product id of the table on each of the maker's vendor ids.
RULES_FILE = "70-zarvix.rules"
DEFAULT_RULES_DIR = os.path.normpath(os.path.join(DEFAULT_OUT, "..", "udev"))
VENDOR_HEADER = os.path.join(HERE, "..", "..", "..", "platform", "usbdev", "VendorIds.h")
UDEV_ACCESS = 'TAG+="uaccess", GROUP="plugdev", MODE="0660"'

# One tag per model family; it keeps names of different families apart.
TABLE_TAGS = {"sonycmos": "SC", "isp": "IS", "cmos": "CB", "ccd": "CD"}
USB2_SUFFIX = "(USB2.0)"
NAME_CHARS = re.compile(r"^[A-Za-z0-9 .()\-]+$")
MAX_RESOLUTIONS = 16
ROW_KINDS = ("first row", "USB2.0 row", "only row")


class DataError(Exception):
    def __init__(self, path, line, message):
        super().__init__(f"{path}:{line}: {message}")


class Model:
    def __init__(self, line, table):
        self.line = line
        self.table = table
        self.pid = 0
        self.usb2 = None
        self.bridge = ""
        self.flags = 0
        self.max_speed = 0
        self.prev = 0
        self.still = 0
        self.fan = 0
        self.io = 0
        self.pixel = (0.0, 0.0)
        self.pixel_text = ("", "")
        self.resolutions = []
        # Product-id words per row: [first row] or [first row, USB2.0 row].
        self.words = []
        self.group = None
        self.name = None


def parse_hex16(text, path, line, what):
    if not re.fullmatch(r"0x[0-9A-Fa-f]{1,4}|0", text):
        raise DataError(path, line, f"{what} '{text}' is not a 16-bit hexadecimal id")
    return int(text, 16)


def parse_uint(text, path, line, what):
    if not re.fullmatch(r"[0-9]+", text):
        raise DataError(path, line, f"{what} '{text}' is not a count")
    return int(text)


def parse_pixel(text, path, line):
    parts = [p.strip() for p in text.split(" x ")]
    if len(parts) not in (1, 2) or not all(re.fullmatch(r"[0-9]+(\.[0-9]+)?", p) for p in parts):
        raise DataError(path, line, f"pixel size '{text}' is neither 'a' nor 'a x b'")
    if len(parts) == 1:
        parts = parts * 2
    return (float(parts[0]), float(parts[1])), (parts[0], parts[1])


def parse_model(rest, table, path, line):
    cols = [c.strip() for c in rest.split("|")]
    if len(cols) != 11:
        raise DataError(path, line, f"a model line has 11 columns, this one {len(cols)}")
    m = Model(line, table)
    m.pid = parse_hex16(cols[0], path, line, "model id")
    if m.pid == 0:
        raise DataError(path, line, "model id 0")
    m.usb2 = None if cols[1] == "-" else parse_hex16(cols[1], path, line, "USB2.0 id")
    if m.usb2 == 0:
        raise DataError(path, line, "USB2.0 id 0")
    if not re.fullmatch(r"CEzusb[A-Za-z0-9]+", cols[2]):
        raise DataError(path, line, f"bridge '{cols[2]}' is not a bridge class")
    m.bridge = cols[2]
    if not re.fullmatch(r"0x[0-9A-Fa-f]{1,16}", cols[3]):
        raise DataError(path, line, f"flags '{cols[3]}' are not a 64-bit hexadecimal word")
    m.flags = int(cols[3], 16)
    m.max_speed = parse_uint(cols[4], path, line, "max speed")
    m.prev = parse_uint(cols[5], path, line, "preview count")
    m.still = parse_uint(cols[6], path, line, "still count")
    m.fan = parse_uint(cols[7], path, line, "fan")
    m.io = parse_uint(cols[8], path, line, "I/O count")
    m.pixel, m.pixel_text = parse_pixel(cols[9], path, line)
    for entry in [e.strip() for e in cols[10].split(",")]:
        r = re.fullmatch(r"([0-9]+)x([0-9]+)", entry)
        if not r or int(r.group(1)) == 0 or int(r.group(2)) == 0:
            raise DataError(path, line, f"resolution '{entry}' is not WIDTHxHEIGHT")
        m.resolutions.append((int(r.group(1)), int(r.group(2))))
    if m.prev != len(m.resolutions):
        raise DataError(path, line, f"preview count {m.prev} but {len(m.resolutions)} resolutions listed")
    if m.prev < 1 or m.prev > MAX_RESOLUTIONS:
        raise DataError(path, line, f"preview count {m.prev} outside 1..{MAX_RESOLUTIONS}")
    if m.still > m.prev:
        raise DataError(path, line, f"still count {m.still} above preview count {m.prev}")
    m.words = [[m.pid, 0, 0]] + ([[m.usb2, 0, 0]] if m.usb2 is not None else [])
    return m


class Data:
    def __init__(self):
        self.models = {}  # pid -> Model
        self.tables = {}  # table -> [Model]
        self.groups = []  # (line, table, [pid])
        self.order = []  # (line, first pid, usb2 pid or None)


def read_data(path):
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except OSError as e:
        raise DataError(path, 0, f"cannot read: {e.strerror}")
    data = Data()
    table = None
    pid_lines = []
    for number, raw in enumerate(lines, start=1):
        text = raw.strip()
        if not text or text.startswith("#"):
            continue
        keyword, _, rest = text.partition(" ")
        rest = rest.strip()
        if keyword == "table":
            if rest not in TABLE_TAGS:
                raise DataError(path, number, f"unknown table '{rest}'")
            if rest in data.tables:
                raise DataError(path, number, f"table '{rest}' appears twice")
            table = rest
            data.tables[table] = []
        elif keyword in ("model", "pids", "group") and table is None:
            raise DataError(path, number, f"'{keyword}' before the first 'table' line")
        elif keyword == "model":
            m = parse_model(rest, table, path, number)
            if m.pid in data.models:
                raise DataError(path, number, f"model 0x{m.pid:04X} is listed twice "
                                f"(first on line {data.models[m.pid].line})")
            data.models[m.pid] = m
            data.tables[table].append(m)
        elif keyword == "pids":
            pid_lines.append((number, table, rest))
        elif keyword == "group":
            members = [parse_hex16(t, path, number, "group member") for t in rest.split()]
            if len(members) < 2:
                raise DataError(path, number, "a group names at least two models")
            data.groups.append((number, table, members))
        elif keyword == "order":
            for entry in rest.split():
                first, _, second = entry.partition("/")
                a = parse_hex16(first, path, number, "order entry")
                b = parse_hex16(second, path, number, "order entry") if second else None
                data.order.append((number, a, b))
        else:
            raise DataError(path, number, f"unknown line '{keyword}'")

    for number, table, rest in pid_lines:
        cols = [c.strip() for c in rest.split("|")]
        if len(cols) != 5:
            raise DataError(path, number, f"a pids line has 5 columns, this one {len(cols)}")
        model = parse_hex16(cols[0], path, number, "model id")
        m = data.models.get(model)
        if m is None or m.table != table:
            raise DataError(path, number, f"pids for model 0x{model:04X}, which this table does not list")
        if cols[1] not in ROW_KINDS:
            raise DataError(path, number, f"row '{cols[1]}' is not one of {', '.join(ROW_KINDS)}")
        index = 1 if cols[1] == "USB2.0 row" else 0
        if (cols[1] == "only row") != (m.usb2 is None) or index >= len(m.words):
            raise DataError(path, number, f"model 0x{model:04X} has no {cols[1]}")
        words = [parse_hex16(c, path, number, "product id") for c in cols[2:]]
        if words[0] != m.words[index][0]:
            raise DataError(path, number, f"pid[0] 0x{words[0]:04X} is not the row's id 0x{m.words[index][0]:04X}")
        m.words[index] = words
    check(data, path)
    return data


def check(data, path):
    # Every product-id word of every row is distinct.
    seen = {}
    for m in data.models.values():
        for words in m.words:
            for w in words:
                if w == 0:
                    continue
                if w in seen and seen[w] is not m:
                    raise DataError(path, m.line, f"product id 0x{w:04X} is also held by model 0x{seen[w].pid:04X} "
                                    f"(line {seen[w].line})")
                if w in seen:
                    raise DataError(path, m.line, f"product id 0x{w:04X} appears twice in model 0x{m.pid:04X}")
                seen[w] = m
    # Groups: members exist in their table and belong to one group at most.
    for number, table, members in data.groups:
        for pid in members:
            m = data.models.get(pid)
            if m is None or m.table != table:
                raise DataError(path, number, f"group member 0x{pid:04X} is not a model of table '{table}'")
            if m.group is not None:
                raise DataError(path, number, f"model 0x{pid:04X} is already in the group on line {m.group[0]}")
            m.group = (number, members)
    # Order: every model once, each USB2.0 row straight after its first row.
    placed = {}
    for number, first, second in data.order:
        m = data.models.get(first)
        if m is None:
            raise DataError(path, number, f"order names 0x{first:04X}, which no table lists")
        if first in placed:
            raise DataError(path, number, f"model 0x{first:04X} appears twice in the order (line {placed[first]})")
        placed[first] = number
        if second != m.usb2:
            want = f"0x{m.pid:04X}/0x{m.usb2:04X}" if m.usb2 is not None else f"0x{m.pid:04X}"
            raise DataError(path, number, f"order entry for model 0x{first:04X} must read {want}: "
                            "a USB2.0 row comes straight after its first row")
    for m in data.models.values():
        if m.pid not in placed:
            raise DataError(path, m.line, f"model 0x{m.pid:04X} is missing from the order")
    assign_names(data, path)
    count = sum(len(m.words) for m in data.models.values())
    if count > 512:
        raise DataError(path, 0, f"{count} rows do not fit the table's 512 slots")


def display_name(table, lead_pid):
    """The one naming rule: the library's name, the family tag and the id of the model
    (for a group, of its first-listed member)."""
    return f"Zarvix {TABLE_TAGS[table]}-{lead_pid:04X}"


def assign_names(data, path):
    owners = {}
    for m in data.models.values():
        lead = m.group[1][0] if m.group else m.pid
        m.name = display_name(m.table, lead)
        if not (7 <= len(m.name) <= 16) or not NAME_CHARS.match(m.name):
            raise DataError(path, m.line, f"display name '{m.name}' breaks the name rules")
        # Only the members of one group may share a name.
        owner = owners.setdefault(m.name, (lead, m))
        if owner[0] != lead:
            raise DataError(path, m.line, f"display name '{m.name}' is also model 0x{owner[1].pid:04X}'s")


def c_float(text):
    return text + ("f" if "." in text else ".0f")


def generate(data, data_path):
    rows = []
    for _, first, _ in data.order:
        m = data.models[first]
        res = ", ".join(f"{{{w}, {h}}}" for w, h in m.resolutions)
        for index, words in enumerate(m.words):
            name = m.name if index == 0 else m.name + USB2_SUFFIX
            first_of_pair = "true" if (index == 0 and len(m.words) == 2) else "false"
            rows.append(
                f'    {{"{name}", 0x{m.flags:X}ull, {m.max_speed}, {m.prev}, {{{res}}}, {m.still}, {m.fan}, {m.io}, '
                f"{c_float(m.pixel_text[0])}, {c_float(m.pixel_text[1])}, "
                f"{{0x{words[0]:04X}, 0x{words[1]:04X}, 0x{words[2]:04X}}}, &ModelFactory{m.pid:04X}, "
                f"{first_of_pair}}},"
            )
    source = os.path.basename(data_path)
    rows_text = "\n".join(
        [
            f"// Generated by camlib/cameras/gen/gen_model_rows.py from {source}; do not edit.",
            "// clang-format off",
            "// The library's one table of camera models: every model's rows, in registration (slot)",
            "// order, with the factory its family defines. It hands itself to the model registry while",
            "// the library loads.",
            '#include "cameras/ModelFactories.h"',
            '#include "models/ModelTable.h"',
            "",
            "#include <iterator>",
            "",
            "// {name, stored flags, maxSpeed, previewCount, resolutions, stillCount, maxFanSpeed,",
            "//  ioCount, pixelSizeX, pixelSizeY, pid words, factory, first row of a pair}",
            "constinit const ModelRow kModelRows[] = {",
            *rows,
            "};",
            "const std::size_t kModelRowCount = std::size(kModelRows);",
            "",
            "// In the same object file as the rows: whatever takes the table takes its registration.",
            "const LibraryModelRegistration kLibraryModels(kModelRows, kModelRowCount);",
            "",
        ]
    )
    decls = [
        f"IZarvix* ModelFactory{pid:04X}(const char* id, const char* registryPath, bool openFlagA, "
        f"bool openFlagB, const ModelRecord* record);"
        for pid in sorted(data.models)
    ]
    factories_text = "\n".join(
        [
            f"// Generated by camlib/cameras/gen/gen_model_rows.py from {source}; do not edit.",
            "// clang-format off",
            "// One factory per camera model, named after the product id of its first row; each",
            "// camera family defines its models' factories. The library's table of models (ModelRows.cpp)",
            "// names them.",
            "#pragma once",
            "",
            '#include "models/ModelTable.h"',
            "",
            *decls,
            "",
            "// The rows of every model, in registration (slot) order.",
            "extern const ModelRow kModelRows[];",
            "extern const std::size_t kModelRowCount;",
            "",
        ]
    )
    return {ROWS_FILE: rows_text, FACTORIES_FILE: factories_text, RULES_FILE: udev_rules(data, source)}


def read_vendor_ids(path=VENDOR_HEADER):
    """The maker's vendor ids and the guide box's vendor and product id, from VendorIds.h."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    makers = re.search(r"kMakerVendorIds = \{([^}]*)\}", text)
    box_vendor = re.search(r"kGuideBoxVendorId = (0x[0-9A-Fa-f]+)", text)
    box_product = re.search(r"kGuideBoxProductId = (0x[0-9A-Fa-f]+)", text)
    if not makers or not box_vendor or not box_product:
        raise SystemExit(f"gen_model_rows: cannot read the vendor ids of {path}")
    vendors = [int(v, 16) for v in re.findall(r"0x[0-9A-Fa-f]+", makers.group(1))]
    return vendors, int(box_vendor.group(1), 16), int(box_product.group(1), 16)


def udev_rules(data, source):
    vendors, box_vendor, box_product = read_vendor_ids()
    pids = sorted({pid for _, first, usb2 in data.order for pid in (first, usb2) if pid is not None})
    lines = [
        "# zarvix cameras and the ST4 guide box: access for the logged-in user (uaccess) and the",
        f"# plugdev group. Generated by camlib/cameras/gen/gen_model_rows.py from {source} (every",
        "# product id of the model table, on each of the maker's vendor ids) and",
        "# platform/usbdev/VendorIds.h; do not edit.",
    ]
    for vid in vendors:
        for pid in pids:
            lines.append(f'SUBSYSTEM=="usb", ATTR{{idVendor}}=="{vid:04x}", ATTR{{idProduct}}=="{pid:04x}", {UDEV_ACCESS}')
    for subsystem, attr in (("usb", "ATTR"), ("hidraw", "ATTRS")):
        lines.append(
            f'SUBSYSTEM=="{subsystem}", {attr}{{idVendor}}=="{box_vendor:04x}", '
            f'{attr}{{idProduct}}=="{box_product:04x}", {UDEV_ACCESS}'
        )
    return "\n".join(lines) + "\n"


def output_path(name, out_dir):
    """The rules go beside the other udev files unless the outputs go elsewhere (tests)."""
    if name == RULES_FILE and os.path.abspath(out_dir) == os.path.abspath(DEFAULT_OUT):
        return os.path.join(DEFAULT_RULES_DIR, name)
    return os.path.join(out_dir, name)


def write_outputs(outputs, out_dir):
    temps = []
    try:
        for name, text in outputs.items():
            final = output_path(name, out_dir)
            fd, tmp = tempfile.mkstemp(prefix=f".{name}.", dir=os.path.dirname(final))
            temps.append((tmp, final))
            with os.fdopen(fd, "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
        for tmp, final in temps:
            os.replace(tmp, final)
    finally:
        for tmp, _ in temps:
            if os.path.exists(tmp):
                os.unlink(tmp)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data", default=DEFAULT_DATA)
    parser.add_argument("--out-dir", default=DEFAULT_OUT)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args(argv)
    try:
        data = read_data(args.data)
    except DataError as e:
        print(f"gen_model_rows: {e}", file=sys.stderr)
        return 1
    outputs = generate(data, args.data)
    if args.check:
        stale = []
        for name, text in outputs.items():
            try:
                with open(output_path(name, args.out_dir), encoding="utf-8", newline="") as f:
                    current = f.read()
            except OSError:
                current = None
            if current != text:
                stale.append(name)
        if stale:
            print(f"gen_model_rows: {', '.join(stale)} differ from a fresh generation; run "
                  f"{os.path.relpath(__file__)} and commit the result", file=sys.stderr)
            return 1
        return 0
    write_outputs(outputs, args.out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
