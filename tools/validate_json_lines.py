#!/usr/bin/python3
"""Checks that each FILE is JSON Lines whose every line is valid against SCHEMA.

    validate_json_lines.py SCHEMA FILE...

Each file must be UTF-8 throughout, each line one JSON value (Python's json module, with
NaN and Infinity refused), every line valid against the schema (Debian's python3-jsonschema,
Draft 2020-12). Prints the number of lines checked; exits 1 with the first fault.
"""
import json
import sys

import jsonschema


def refuse(constant):
    raise ValueError("not JSON: " + constant)


def main(argv):
    if len(argv) < 3:
        sys.exit("usage: validate_json_lines.py SCHEMA FILE...")
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    lines = 0
    for name in argv[2:]:
        with open(name, "rb") as f:
            data = f.read()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError as error:
            sys.exit(f"{name}: not UTF-8: {error}")
        if text and not text.endswith("\n"):
            sys.exit(f"{name}: the last line has no line break")
        # Only "\n" ends a line: U+2028 and its kin may stand in a string as they are.
        for number, line in enumerate(text.split("\n")[:-1], 1):
            try:
                value = json.loads(line, parse_constant=refuse)
            except ValueError as error:
                sys.exit(f"{name}:{number}: {error}")
            errors = sorted(validator.iter_errors(value), key=lambda e: list(e.path))
            if errors:
                sys.exit(f"{name}:{number}: {errors[0].message} at {list(errors[0].path)}")
            lines += 1
    print(lines)


if __name__ == "__main__":
    main(sys.argv)
