"""Every code block of the README and of docs/ runs as a user would run it: a `python` block as
a script of its own, a `pycon` block as a doctest, and an `output` block is exactly what the
`python` block before it prints, to the last newline. Any other block names its language
(`sh`, `text`, `qasm`, ...) and is not Python: shell lines install and build, which
tools/ci/test-install.sh and tools/ci/test-wheel.sh do in fresh environments; `text` holds
figures or layouts. A block that names no language, or
Python by another name (`py`), fails, so a new block is never skipped unseen."""

import doctest
import pathlib
import re
import subprocess
import sys
import tomllib

import pytest

from helpers import child_environment

ROOT = pathlib.Path(__file__).resolve().parents[2]
DOCUMENTS = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
FENCE = re.compile(r"^```(?P<info>[^\n`]*)\n(?P<code>.*?)^```[ \t]*$", re.M | re.S)
SCRIPT, SESSION, OUTPUT = "python", "pycon", "output"
# Other names for Python, which would otherwise pass for another language and go unrun.
PYTHON_ALIASES = {"py", "py3", "python3", "ipython", "ipython3", "pyi", "pytb"}


def is_other_language(info):
    return bool(info) and info not in (SCRIPT, SESSION, OUTPUT, *PYTHON_ALIASES)


def blocks():
    """(document, line, info, code, expected output or None) of each block that runs, and every
    block that is not marked, as it is."""
    found = []
    for document in DOCUMENTS:
        text = document.read_text()
        script = None
        for match in FENCE.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            info, code = match["info"].strip(), match["code"]
            where = f"{document.relative_to(ROOT)}:{line}"
            if info == OUTPUT and script is not None and script[3] is None:
                script[3] = code
            elif is_other_language(info):
                script = None
            else:
                found.append([where, info, code, None])
                script = found[-1] if info == SCRIPT else None
    return [pytest.param(*entry, id=entry[0]) for entry in found]


# A block calls public functions on a few gates, each of which the unit tests call under the
# sanitizers with more inputs: what only a block checks is the text of the docs.
@pytest.mark.same_under_sanitizers
@pytest.mark.parametrize("where, info, code, output", blocks())
def test_block_runs(tmp_path, monkeypatch, where, info, code, output):
    if info == SCRIPT:
        script = tmp_path / "example.py"
        script.write_text(code)
        result = subprocess.run([sys.executable, script.name], cwd=tmp_path, capture_output=True,
                                text=True, env=child_environment(), timeout=600)
        assert result.returncode == 0, result.stderr
        if output is not None:
            assert result.stdout == output, result.stdout
    elif info == SESSION:
        monkeypatch.chdir(tmp_path)
        test = doctest.DocTestParser().get_doctest(code, {}, where, where, 0)
        report = []
        runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
        runner.run(test, out=report.append)
        assert runner.failures == 0, "".join(report)
    elif info == OUTPUT:
        pytest.fail(f"{where}: an {OUTPUT!r} block must follow the {SCRIPT!r} block whose "
                    "output it shows")
    else:
        pytest.fail(f"{where}: a block marked {info!r}: mark it {SCRIPT!r} (a script), "
                    f"{SESSION!r} (a doctest), {OUTPUT!r} (what the script before it prints) "
                    "or with the language it is in (sh, text, ...)")


PROJECT = tomllib.loads((ROOT / "pyproject.toml").read_text())
SUPPORTED = PROJECT["tool"]["circuitcore"]["supported-torch"]


def install_lines():
    block = re.search(r"^## Install\n(.*?)^## ", (ROOT / "README.md").read_text(), re.M | re.S)[1]
    return [line for line in block.splitlines() if "pip install" in line]


@pytest.mark.same_under_sanitizers
def test_pip_install_lines_name_the_pinned_build():
    pip = [line.split() for line in install_lines() if line.startswith("python -m pip")]
    assert len(pip) == 2, pip
    assert pip[0][4:] == [f'"torch{SUPPORTED}"', *PROJECT["dependency-groups"]["build"]], pip[0]
    assert "--no-build-isolation" in pip[1] and "--no-cache-dir" in pip[1], pip[1]


@pytest.mark.same_under_sanitizers
def test_uv_install_lines_name_the_build_group():
    uv = [line.split() for line in install_lines() if line.startswith("uv pip")]
    assert uv == [["uv", "pip", "install", f'"torch{SUPPORTED}"', "--group", "build"],
                  ["uv", "pip", "install", "--no-build-isolation", "--no-cache", "."]], uv


@pytest.mark.same_under_sanitizers
def test_readme_links_are_absolute():
    # The README is the long description on PyPI, where a relative link leads nowhere.
    links = re.findall(r"\]\(([^)]+)\)", (ROOT / "README.md").read_text())
    assert links
    assert [link for link in links if not link.startswith("https://")] == []
