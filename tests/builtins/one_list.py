#!/usr/bin/env python3
"""The table of built-ins is the one list of them: no .c, .inc or .def file
under src/ other than runtime/builtins.def spells a built-in's name or twin
(comments included); what those files need of the table is generated.

  one_list.py ROWS SRC_DIR

ROWS is the build's builtin_rows.txt. Prints each file, line and name found
and fails when there is one."""
import os
import re
import sys

rows_file, src = sys.argv[1], sys.argv[2]
names = set()
with open(rows_file) as f:
    for line in f:
        name, twin = line.split("|")[:2]
        names.update(n for n in (name, twin) if n)
if len(names) < 10:
    sys.exit("only %d names in %s" % (len(names), rows_file))
word = re.compile(r"(?<![A-Za-z0-9_])(" + "|".join(sorted(map(re.escape, names))) +
                  r")(?![A-Za-z0-9_])")
found = 0
for root, _, files in os.walk(src):
    for name in sorted(files):
        path = os.path.join(root, name)
        if not name.endswith((".c", ".inc", ".def")):
            continue
        if os.path.relpath(path, src) == os.path.join("runtime", "builtins.def"):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                for m in word.finditer(line):
                    print("%s:%d: %s" % (os.path.relpath(path, src), number, m.group(1)))
                    found += 1
if found:
    sys.exit("%d spellings of built-in names outside builtins.def" % found)
print("no built-in is named outside builtins.def")
