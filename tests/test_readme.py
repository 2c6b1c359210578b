"""The README's quickstart runs, and each line annotated with a result gives that result."""

import pathlib
import re

README = pathlib.Path(__file__).resolve().parent.parent / "README.md"
# An expression at the start of a line, then a comment that starts with its value.
ANNOTATED = re.compile(r"^(?P<expression>\S.*?)\s+# (?P<result>-?\d[\d.]*)\b.*$")


def test_quickstart_results():
    block = re.search(r"## Quickstart.*?```python\n(.*?)```", README.read_text(), re.S).group(1)
    checked = []

    def as_assertion(match):
        checked.append(match["expression"])
        return f"assert ({match['expression']}) == {match['result']}, {match['expression']!r}"

    code = "\n".join(ANNOTATED.sub(as_assertion, line) for line in block.splitlines())
    exec(compile(code, "README quickstart", "exec"), {})
    assert len(checked) == 5
