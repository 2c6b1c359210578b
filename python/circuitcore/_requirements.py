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
