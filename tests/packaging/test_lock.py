"""pylock.toml, which the set-up installs, holds exactly the pins of pyproject.toml's dev group:
a pin changed without `make lock` would otherwise go untested."""

import pathlib
import re
import tomllib

import pytest

# Nothing here imports circuitcore, so the sanitizers change nothing these tests check; a test
# that calls the module belongs in another file.
pytestmark = pytest.mark.same_under_sanitizers

ROOT = pathlib.Path(__file__).resolve().parents[2]


def normalized(name):
    return re.sub(r"[-_.]+", "-", name).lower()


def group_pins(groups, name):
    pins = []
    for entry in groups[name]:
        if isinstance(entry, dict):
            pins += group_pins(groups, entry["include-group"])
        else:
            pins.append(entry)
    return pins


def test_lock_holds_every_pin_of_the_dev_group():
    project = tomllib.loads((ROOT / "pyproject.toml").read_text())
    lock = tomllib.loads((ROOT / "pylock.toml").read_text())
    locked = {normalized(p["name"]): p["version"] for p in lock["packages"]}
    pins = group_pins(project["dependency-groups"], "dev")
    assert pins and all("==" in pin for pin in pins)
    for pin in pins:
        name, version = pin.split("==")
        assert locked.get(normalized(name)) == version, pin
    # The build requirements that the build backend gets are the ones the lock installs.
    for pin in project["build-system"]["requires"]:
        assert pin in pins, pin


def test_lock_names_no_local_file():
    lock = tomllib.loads((ROOT / "pylock.toml").read_text())
    urls = [w["url"] for p in lock["packages"] for w in p.get("wheels", [])]
    assert urls and all(url.startswith("https://") for url in urls)
