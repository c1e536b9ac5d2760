#!/usr/bin/env python3
"""Prints the shape of the manual's topic files: lines, bytes, title length,
the longest lines; a writer's aid for keeping the manual within its bounds."""
import glob, os, sys
here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "manual", "topics")
total_lines = 0
block = 2
long77 = 0
for f in sorted(glob.glob(os.path.join(here, "*.txt"))):
    text = open(f, "rb").read().decode("latin-1")
    if text.endswith("\n"):
        text = text[:-1]
    rows = text.split("\n")
    title, lines = rows[0], rows[1:]
    nbytes = sum(len(l) + 1 for l in lines)
    total_lines += len(lines)
    block += len(title) + 1 + nbytes + 1
    over = [(i + 1, len(l)) for i, l in enumerate(lines) if len(l) > 76]
    long77 += sum(1 for l in lines if len(l) == 77 and l.endswith(" "))
    print(f"{os.path.basename(f):20} lines {len(lines):3} bytes {nbytes:5} title {len(title):2} "
          f"first {'ok' if lines and lines[0] else 'EMPTY'} last {'empty' if lines and not lines[-1] else 'text'} over76 {over}")
print(f"total lines {total_lines} (625)  block {block} (32502)  77-char lines {long77} (7)")
