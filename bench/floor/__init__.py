"""The bench's floor module (floor.cpp): built on first use with this Python's compiler and
flags, into build/bench-floor/, and rebuilt when its source or the records' headers change."""

import hashlib
import importlib.util
import os
import shlex
import subprocess
import sysconfig
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
SOURCE = HERE / "floor.cpp"


def _command(output):
    variables = sysconfig.get_config_vars()
    return [*shlex.split(variables["CXX"]), *shlex.split(variables["CFLAGS"]),
            *shlex.split(variables["CCSHARED"]), "-std=c++20", "-fvisibility=hidden", "-shared",
            f"-I{sysconfig.get_paths()['include']}", f"-I{ROOT / 'src'}", str(SOURCE),
            *shlex.split(variables["LDFLAGS"]), "-o", str(output)]


def _key():
    digest = hashlib.sha256(" ".join(_command("")).encode())
    for path in [SOURCE, *sorted((ROOT / "src" / "core").glob("*.h"))]:
        digest.update(path.name.encode() + b"\0" + path.read_bytes())
    return digest.hexdigest()[:16]


def load():
    """The built module, compiled first when this source has no build yet."""
    folder = ROOT / "build" / "bench-floor" / _key()
    library = folder / f"_floor{sysconfig.get_config_var('EXT_SUFFIX')}"
    if not library.exists():
        folder.mkdir(parents=True, exist_ok=True)
        partial = folder / f"partial-{os.getpid()}.so"
        subprocess.run(_command(partial), check=True)
        os.replace(partial, library)  # whole or absent, should two runs build at once
    spec = importlib.util.spec_from_file_location("_floor", library)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
