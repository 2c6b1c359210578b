#!/bin/sh
# Prints a command that runs CPython 3.13: $PYTHON if set, else python3.13 from PATH,
# else pyenv's 3.13.0.
is_313() { "$@" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 13))' >/dev/null 2>&1; }
if [ -n "${PYTHON:-}" ]; then
    if is_313 "$PYTHON"; then echo "$PYTHON"; exit 0; fi
    echo "PYTHON=$PYTHON is not CPython 3.13" >&2; exit 1
fi
if is_313 python3.13; then command -v python3.13; exit 0; fi
if command -v pyenv >/dev/null 2>&1; then
    candidate="$(pyenv root)/versions/3.13.0/bin/python3.13"
    if is_313 "$candidate"; then echo "$candidate"; exit 0; fi
    candidate="$(PYENV_VERSION=3.13.0 pyenv which python3.13 2>/dev/null)"
    if [ -n "$candidate" ] && is_313 "$candidate"; then echo "$candidate"; exit 0; fi
fi
echo "CPython 3.13 not found: install it, or set PYTHON=/path/to/python3.13" >&2
exit 1
