"""What the extension needs of the process that imports it: written so that any Python 3 runs it."""

import platform
import sys

from ._built_with import TORCH_VERSION

PYTHON_VERSION = (3, 13)


def check_interpreter():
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


def in_main_interpreter():
    try:
        import _interpreters
    except ImportError:  # no sub-interpreters to tell apart
        return True
    return _interpreters.get_current()[0] == _interpreters.get_main()[0]


def import_torch():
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
            "install torch=={0}, or rebuild circuitcore against this torch: pip install "
            "--no-build-isolation --no-deps --force-reinstall <circuitcore source folder>".format(
                TORCH_VERSION, found, torch.__file__
            )
        )
