"""The README's quickstart runs, and each line annotated with a result gives that result."""

import pathlib
import re

README = pathlib.Path(__file__).resolve().parent.parent / "README.md"
# An expression at the start of a line, then a comment that starts with its value: a number,
# or a tuple followed by a colon.
ANNOTATED = re.compile(
    r"^(?P<expression>\S.*?)\s+# (?P<result>-?\d[\d.]*\b|\(.*?\)(?=:)).*$")
# Any line whose comment starts with a number or a tuple claims a result.
CLAIMS_RESULT = re.compile(r"#\s*(-?\d|\()")


def test_quickstart_results():
    block = re.search(r"## Quickstart.*?```python\n(.*?)```", README.read_text(), re.S).group(1)
    checked = []

    def as_assertion(match):
        checked.append(match["expression"])
        return f"assert ({match['expression']}) == {match['result']}, {match['expression']!r}"

    code = "\n".join(ANNOTATED.sub(as_assertion, line) for line in block.splitlines())
    exec(compile(code, "README quickstart", "exec"), {})
    claims = [line for line in block.splitlines() if CLAIMS_RESULT.search(line)]
    assert claims, "the quickstart shows no result"
    assert len(checked) == len(claims), "a result line is not in the checked form"
