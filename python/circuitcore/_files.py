"""Writing a file's bytes to a path, as `save` and `qasm2.dump` do."""

from __future__ import annotations

import os
import secrets
import stat
from typing import Union

Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def write_file(path: Path, data: bytes) -> None:
    """Writes `data` to `path`. A regular file, or one not there yet, is written whole or not at
    all: through a new file beside it, renamed over it (through a symbolic link, beside the file
    it names). Anything else that exists, a pipe or a device such as /dev/stdout, is written to
    as `open(path, "wb")` writes it: a rename would put a regular file in its place."""
    given = os.fspath(path)
    try:
        mode: int | None = os.stat(given).st_mode
    except OSError:
        mode = None  # the new file's creation says why, if it cannot be made either
    if mode is not None and not stat.S_ISREG(mode):
        with open(given, "wb") as stream:
            stream.write(data)
        return
    target = os.fsdecode(os.path.realpath(given))
    temporary = f"{target}.{secrets.token_hex(4)}.tmp"
    try:
        # As open(path, "wb") would create it: the umask decides the permissions.
        descriptor = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    except OSError as error:  # named by the user's path, as open() names it
        raise OSError(error.errno, error.strerror, given) from None
    try:
        try:  # a file written over keeps its permissions, as open(path, "wb") keeps them
            os.chmod(descriptor, stat.S_IMODE(os.stat(target).st_mode))
        except FileNotFoundError:
            pass
        with open(descriptor, "wb") as stream:
            stream.write(data)
        try:
            os.replace(temporary, target)
        except OSError as error:
            raise OSError(error.errno, error.strerror, given) from None
    except BaseException:
        os.unlink(temporary)
        raise
