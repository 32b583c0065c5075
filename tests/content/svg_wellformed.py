#!/usr/bin/env python3
"""Every picture is well-formed XML. The desktop loader forgives a doubled attribute
or a stray '&'; browsers refuse the whole picture, so it would be missing there."""
import pathlib
import sys
import xml.dom.minidom

root = pathlib.Path(sys.argv[1])
bad = []
pictures = sorted(root.rglob("*.svg"))
for f in pictures:
    try:
        xml.dom.minidom.parse(str(f))
    except Exception as e:  # expat's error names the line and column
        bad.append(f"{f.relative_to(root)}: {e}")
print("\n".join(bad) or f"{len(pictures)} pictures, all well-formed")
sys.exit(1 if bad or not pictures else 0)
