"""What the extension needs of the process that imports it: written so that any Python 3 runs it
(annotations that name a union are strings)."""

import os
import platform
import sys

from ._built_with import TORCH_VERSION, VERSION

PYTHON_VERSION = (3, 13)


def check_interpreter() -> None:
    if sys.implementation.name != "cpython" or sys.version_info[:2] != PYTHON_VERSION:
        raise ImportError(
            "circuitcore needs CPython {}.{}; this is {} {} ({})".format(
                *PYTHON_VERSION,
                platform.python_implementation(),
                platform.python_version(),
                sys.executable,
            )
        )
    # Before torch, which crashes the process when a sub-interpreter imports it; the
    # extension's own refusal would come too late.
    if not in_main_interpreter():
        raise ImportError(
            "circuitcore does not support sub-interpreters: import it from the main interpreter"
        )


def in_main_interpreter() -> bool:
    try:
        import _interpreters
    except ImportError:  # no sub-interpreters to tell apart
        return True
    return _interpreters.get_current()[0] == _interpreters.get_main()[0]


def import_torch() -> None:
    """Imports torch, which also loads its libraries wherever they are installed."""
    try:
        import torch
    except ImportError as error:
        raise ImportError(
            "circuitcore was built against torch {}, which does not import: {}".format(
                TORCH_VERSION, error
            )
        ) from error
    found = str(torch.__version__).split("+")[0]
    if found != TORCH_VERSION:
        raise ImportError(
            "circuitcore was built against torch {0}, but the torch that imports is {1} ({2}): "
            "install torch=={0}, or rebuild circuitcore against this torch: {3} <circuitcore "
            "source folder, sdist, or circuitcore=={4}>".format(
                TORCH_VERSION, found, torch.__file__, _rebuild_command(), VERSION.split("+")[0]
            )
        )


def _rebuild_command() -> str:
    """The install line that rebuilds this package in place: uv's in an environment uv made,
    which has no pip, else pip's."""
    target = _target_folder()
    if _made_by_uv():
        return "uv pip install --python {} --no-build-isolation --no-deps --no-cache " \
               "--reinstall{}".format(sys.executable, " --target " + target if target else "")
    return "pip install --no-build-isolation --no-deps --no-cache-dir --force-reinstall{}".format(
        " --upgrade --target " + target if target else "")


def _made_by_uv() -> bool:
    """Whether the environment's pyvenv.cfg has the line uv writes, `uv = <version>`."""
    try:
        with open(os.path.join(sys.prefix, "pyvenv.cfg")) as config:
            return any(line.partition("=")[0].strip() == "uv" for line in config)
    except (OSError, ValueError):  # no virtual environment, or no text
        return False


def _target_folder() -> "str | None":
    """The folder this package was installed to with --target; None for a site-packages
    folder."""
    import sysconfig

    folder = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    site_folders = {os.path.abspath(path) for path in (sysconfig.get_paths()["purelib"],
                                                        sysconfig.get_paths()["platlib"])}
    return None if folder in site_folders else folder
