#!/usr/bin/env python3
"""Hands the public header to doxygen with its comments as documentation.

The header is written in plain C comments, which doxygen passes over: a comment at the start
of a line documents what follows it, one behind a declaration documents that declaration,
and a "---- Title ----" banner opens a named group of the declarations below it (a banner
"---- end of ..." closes it)."""
import re
import sys

BANNER = re.compile(r"^/\* ---- (.*?) -+(.*)$")


def main(path):
    out = []
    group = False
    in_comment = False
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for line in lines:
        if in_comment:
            out.append(line)
            if "*/" in line:
                in_comment = False
                if group_pending[0]:
                    out.append("/** @{ */")
                    group_pending[0] = False
            continue
        m = BANNER.match(line)
        if m:
            title, rest = m.group(1), m.group(2)
            if group:
                out.append("/** @} */")
                group = False
            if title.startswith("end of"):
                out.append("")
                in_comment = "*/" not in line
                if in_comment:
                    out[-1] = "/*"
                continue
            rest = rest.rstrip()
            closed = rest.endswith("*/")
            out.append("/** @name " + title + ("\n * " + rest[:-2] if closed and rest[:-2].strip() else "")
                       + ("\n */" if closed else ""))
            if not closed and rest:
                out.append(" * " + rest)
            group = True
            if closed:
                out.append("/** @{ */")
            else:
                in_comment = True
                group_pending[0] = True
            continue
        if line.startswith("/* ") or line == "/*":
            line = "/**" + line[2:]
            in_comment = "*/" not in line
        elif re.search(r"\S.*?/\* ", line) and not line.lstrip().startswith("*"):
            line = re.sub(r"/\* ", "/**< ", line, count=1)
            in_comment = "*/" not in line
        elif line.lstrip().startswith("/** ") or line.startswith("/**"):
            in_comment = "*/" not in line
        if line.startswith("#endif /* ZARVIX_H"):
            if group:
                out.append("/** @} */")
                group = False
            line = "#endif"
        out.append(line)
    sys.stdout.write("\n".join(out))


group_pending = [False]

if __name__ == "__main__":
    main(sys.argv[1])
