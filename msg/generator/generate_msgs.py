#!/usr/bin/env python3
"""Writes the C++ units of the message definitions.

usage: generate_msgs.py --root DIR --out DIR FILE.idl...
FILE paths are relative to --root (e.g. zelt_msgs/msg/RPCRequest.idl); the
outputs go to --out/<package>/msg/.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from msggen import DefinitionError, generate  # noqa: E402


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="folder holding <package>/msg/*.idl")
    parser.add_argument("--out", required=True, help="output root (generated/)")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args(argv)
    try:
        outputs = generate(args.root, args.files)
    except DefinitionError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    for rel, text in sorted(outputs.items()):
        path = os.path.join(args.out, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        # Keep unchanged files untouched so that their users are not rebuilt.
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    os.utime(path)
                    continue
        except OSError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
