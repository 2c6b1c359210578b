"""Fails when the sanitizer run left a report about this project's code.

AddressSanitizer and UBSan reports always fail. Leak reports fail when one of the leaked
blocks was allocated from the extension; the interpreter and torch keep allocations until
the process ends on purpose, and those are not this project's.
"""

import pathlib
import re
import sys

# A frame in one of the project's own sources.
OWN = re.compile(re.escape(str(pathlib.Path(__file__).resolve().parents[2] / "src")) + "/")


def main(folder):
    failed = False
    for report in sorted(pathlib.Path(folder).glob("*")):
        text = report.read_text(errors="replace")
        if report.name.startswith("ubsan") or "ERROR: AddressSanitizer" in text:
            print(f"--- {report}\n{text}")
            failed = True
            continue
        own = [block for block in re.split(r"\n(?=(?:Direct|Indirect) leak)", text)
               if "leak of" in block and OWN.search(block)]
        if own:
            print(f"--- {report}: {len(own)} leaks allocated from this project")
            print("\n".join(own[:20]))
            failed = True
    if not failed:
        print("sanitizers: no report about this project's code")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
