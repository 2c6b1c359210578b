"""The torch a build compiles against: the one importable by the building Python.

Run by CMake at configure time, it prints torch's folder, its C++ ABI flag, its version and the
package's version, one a line, or stops the build with a message that says what to do, first
for a Python the package is not for (any Python 3 runs this file that far). Loaded by the
build backend as the metadata provider, it writes the version and the requirements: for an
sdist, the supported torch range (without importing torch); for a wheel, exactly the torch
release it is built against when its version names that torch (TORCH_LABEL_VARIABLE=1 gives
0.1.0+torch2.16.0, so that wheels for several torch releases can sit in one index), else the
supported range (torch_requirement says why). A wheel built from the sdist keeps the sdist's
version, which pip checks when it builds one.
"""

import os
import pathlib
import platform
import sys

PYPROJECT = pathlib.Path(__file__).resolve().parents[2] / "pyproject.toml"
# A packager's own build against a release outside the supported range: set to that release.
UNSUPPORTED_TORCH_VARIABLE = "CIRCUITCORE_UNSUPPORTED_TORCH"
TORCH_LABEL_VARIABLE = "CIRCUITCORE_TORCH_LABEL"
# The interpreter the extension is for, as requires-python in pyproject.toml says.
PYTHON = (3, 13)


class NotBuildable(Exception):
    pass


def _project():
    import tomllib  # after the Python check: older Pythons have none

    return tomllib.loads(PYPROJECT.read_text())


def _settings():
    project = _project()
    # The pinned build group: the backend's requirements, and the cmake and ninja it runs.
    return project["tool"]["circuitcore"]["supported-torch"], project["dependency-groups"]["build"]


def _how_to_build(supported, build_requires):
    return (
        f"Install a torch release in {supported} and the build requirements "
        f"({' '.join(build_requires)}; cmake and ninja may be the system's), then "
        "build without isolation: pip install --no-build-isolation SOURCE, "
        "uv pip install --no-build-isolation SOURCE, or python -m build --no-isolation, "
        "where SOURCE is a circuitcore source folder, its sdist or circuitcore by name."
    )


def check_python():
    """NotBuildable unless this is the CPython the extension is for: checked before torch,
    which another Python lacks too, so that the message names the cause."""
    if sys.implementation.name != "cpython" or sys.version_info[:2] != PYTHON:
        raise NotBuildable(
            "circuitcore builds for CPython {0}.{1}; this build runs {2} {3} ({4}): install it "
            "into an environment made with CPython {0}.{1} (python{0}.{1} -m venv, or uv venv "
            "--python {0}.{1}).".format(*PYTHON, platform.python_implementation(),
                                        platform.python_version(), sys.executable))


def installed_torch():
    """The importable torch: (folder, C++ ABI flag, public version); NotBuildable for another
    Python, or if no torch fits.

    A release outside the supported range is refused unless UNSUPPORTED_TORCH_VARIABLE names
    exactly that release; then it is used with a warning on stderr."""
    check_python()
    supported, build_requires = _settings()
    try:
        import torch
    except ImportError as error:
        raise NotBuildable(
            "circuitcore builds against the torch already installed beside the Python that builds "
            f"it, and none imports in this build environment ({error}); an isolated build "
            "environment, pip's default, never has one. "
            + _how_to_build(supported, build_requires)
        ) from error
    # packaging comes with the build backend; only the range check needs it.
    from packaging.specifiers import SpecifierSet
    from packaging.version import Version

    # The local part (+cu130, +cpu) names the build of a release, not another ABI; the package
    # compares the same string at import.
    version = str(torch.__version__).split("+")[0]
    folder = pathlib.Path(torch.__file__).parent
    if Version(version) not in SpecifierSet(supported):
        allowed = os.environ.get(UNSUPPORTED_TORCH_VARIABLE, "")
        if allowed != version:
            raise NotBuildable(
                f"torch {version} ({folder}) is outside the releases circuitcore builds against "
                f"({supported}). " + _how_to_build(supported, build_requires)
                + f" To build against torch {version} anyway, at your own risk: "
                f"{UNSUPPORTED_TORCH_VARIABLE}={version}."
            )
        print(
            f"warning: building against torch {version}, outside the releases circuitcore is "
            f"checked against ({supported}), because {UNSUPPORTED_TORCH_VARIABLE}={version}: "
            "the suite has not run against it",
            file=sys.stderr,
        )
    return folder, int(torch._C._GLIBCXX_USE_CXX11_ABI), version


def package_version(torch_version):
    """The build's version: the release, labelled with its torch when TORCH_LABEL_VARIABLE=1."""
    version = _project()["tool"]["circuitcore"]["version"]
    label = os.environ.get(TORCH_LABEL_VARIABLE, "")
    if label not in ("", "0", "1"):
        raise NotBuildable(f"{TORCH_LABEL_VARIABLE} is 1 or 0, not {label!r}")
    return f"{version}+torch{torch_version}" if label == "1" else version


class Provider:
    """Build-backend hooks (scikit-build-core's dynamic-metadata providers)."""

    def __init__(self):
        self.state = "wheel"

    def build_state(self, state):
        self.state = state

    def dynamic_wheel(self, settings):
        # A wheel narrows the sdist's range to one release.
        return {"dependencies": True}

    def dynamic_metadata(self, settings, project):
        if self.state == "sdist":
            # An sdist is made without torch: it requires what a build from it accepts.
            table = _project()["tool"]["circuitcore"]
            return {
                "version": table["version"],
                "dependencies": [f"torch{table['supported-torch']}", *table["requires"]],
            }
        try:
            _, _, torch_version = installed_torch()
            version = package_version(torch_version)
        except NotBuildable as error:
            raise SystemExit(f"error: {error}") from None
        table = _project()["tool"]["circuitcore"]
        return {
            "version": version,
            "dependencies": [torch_requirement(_settings()[0], torch_version, version),
                             *table["requires"]],
        }


def torch_requirement(supported, torch_version, version):
    """A wheel whose version names its torch, or one built outside the range, requires exactly
    that torch. Any other wheel requires the supported range: a cache (pip's, uv's) or an index
    may hand it to an environment with another torch, and an exact pin would make the installer
    replace that torch without a word; with the range it keeps it, and the import check names
    the rebuild."""
    from packaging.specifiers import SpecifierSet

    if "+torch" in version or torch_version not in SpecifierSet(supported):
        return f"torch=={torch_version}"
    return f"torch{supported}"


if __name__ == "__main__":
    try:
        folder, abi, version = installed_torch()
        print(folder, abi, version, package_version(version), sep="\n")
    except NotBuildable as error:
        sys.exit(str(error))
