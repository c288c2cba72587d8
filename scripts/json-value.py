"""Prints values of a JSON file, or of the first line of a JSON Lines file, on one line.

Usage: /usr/bin/python3 scripts/json-value.py FILE PATH...
  PATH  keys joined by dots (verdict.primaryId); a key that is not there prints as an empty field
The values are separated by single spaces, numbers as Python writes them (0.05).
"""
import json
import sys


def value_at(document, path):
    value = document
    for key in path.split("."):
        value = value.get(key) if isinstance(value, dict) else None
    return "" if value is None else str(value)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip().splitlines()[2])
    try:
        with open(sys.argv[1], encoding="utf-8") as f:
            # The first value only: a JSON file is one, a JSON Lines file one a line.
            document = json.JSONDecoder().raw_decode(f.read().lstrip())[0]
    except (OSError, ValueError) as e:
        sys.exit("json-value.py: %s: %s" % (sys.argv[1], e))
    print(" ".join(value_at(document, path) for path in sys.argv[2:]))


if __name__ == "__main__":
    main()
