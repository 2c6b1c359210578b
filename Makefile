# `make demo` and `make test` do all set-up: the environment in .venv, the locked
# dependencies, the build. A second run reuses what is there and rebuilds what changed.

VENV := .venv
PY := $(VENV)/bin/python
ARGS ?=
# The first pip that installs from pylock.toml and knows dependency groups.
PIP_VERSION := 26.3.1
# The oldest torch release in the supported range, for `make test-install`.
OTHER_TORCH := 2.5.0

SOURCES := $(shell find src python -type f) CMakeLists.txt pyproject.toml tools/build/torch_build.py

.PHONY: demo test check test-asan test-wheel test-install test-install-env fuzz stubs wheel sdist bench format lock clean

demo: $(VENV)/.built
	$(PY) examples/demo.py

test: $(VENV)/.built
	$(PY) -m pytest $(ARGS)

# A .venv that `uv venv` made has no pip: the interpreter's bundled one installs the pinned one.
$(VENV)/.deps: pylock.toml
	@test -x $(PY) || $$(tools/dev/find-python.sh) -m venv $(VENV)
	@$(PY) -m pip --version > /dev/null 2>&1 || $(PY) -m ensurepip
	$(PY) -m pip install --quiet pip==$(PIP_VERSION)
	$(PY) -m pip install --quiet -r pylock.toml
	touch $@

# Resolves the dev group (torch and the build requirements included) into pylock.toml. Only
# PyPI is asked, so that the lock names no folder of this machine.
lock: $(VENV)/.deps
	env -u PIP_FIND_LINKS PIP_CONFIG_FILE=/dev/null $(PY) -m pip lock --quiet --group dev -o pylock.toml

$(VENV)/.built: $(VENV)/.deps $(SOURCES)
	$(PY) -m pip install --quiet --no-build-isolation --no-deps -C cmake.define.CIRCUITCORE_WERROR=ON .
	touch $@

# The check gate: the C++ sources' format, the Python files' lint and import order, and strict
# typing of the package; the builds the suite uses treat warnings as errors themselves.
check: $(VENV)/.deps
	$(VENV)/bin/clang-format --dry-run -Werror $$(git ls-files 'src/*.h' 'src/*.cpp' 'tests/native/*.h' 'tests/native/*.cpp')
	$(VENV)/bin/ruff check --quiet python tests tools bench examples
	$(PY) -m mypy --strict python/circuitcore

test-asan: $(VENV)/.deps
	tools/ci/test-asan.sh $(ARGS)

# A long property and fuzz campaign: CIRCUITCORE_FUZZ_EXAMPLES examples per test.
fuzz: $(VENV)/.built
	CIRCUITCORE_HYPOTHESIS_PROFILE=campaign $(PY) -m pytest -q --hypothesis-show-statistics \
		tests/test_stateful.py tests/test_conversion_fuzz.py tests/test_qasm2.py \
		tests/test_qasm3.py $(ARGS)

# Side-by-side benchmark with plain Python (ARGS="--sizes 1000,10000" for a short run).
bench: $(VENV)/.built
	$(PY) bench/bench.py $(ARGS)

# Builds the wheel for .venv's torch into dist/: its version names that torch, and auditwheel
# makes it a manylinux wheel that leaves torch's libraries to the torch installed beside it.
wheel: $(VENV)/.deps
	rm -rf build/wheel dist/*.whl
	CIRCUITCORE_TORCH_LABEL=1 $(PY) -m pip wheel --quiet --no-build-isolation --no-deps \
		--wheel-dir build/wheel .
	PATH="$(CURDIR)/$(VENV)/bin:$$PATH" $(VENV)/bin/auditwheel repair --exclude 'libtorch*' \
		--exclude 'libc10*' --wheel-dir dist build/wheel/*.whl
	$(VENV)/bin/twine check --strict dist/*.whl

# Builds the sdist into dist/ as a packager does: an isolated build, which needs no torch.
sdist: $(VENV)/.deps
	rm -f dist/*.tar.gz && $(PY) -m build --sdist --outdir dist .
	$(VENV)/bin/twine check --strict dist/*.tar.gz

# Checks both release files, installs the wheel into a fresh environment and runs the demo
# there, and installs the sdist by name from a folder index with pip and with uv; a second
# environment takes the kept wheel and keeps its torch.
test-wheel: wheel sdist
	tools/ci/test-wheel.sh dist/circuitcore-*.whl dist/circuitcore-*.tar.gz

# Builds from source into a fresh environment that holds only the oldest supported torch, and
# runs the suite there (all but the slow tests that no torch release changes); checks the demo, a --target install and the refusal of a
# mismatched torch there too.
test-install: $(VENV)/.built
	OTHER_TORCH=$(OTHER_TORCH) PIP_VERSION=$(PIP_VERSION) tools/ci/test-install.sh

# Only makes test-install's environment, in build/other-torch, which needs nothing of .venv: CI
# fetches it while `make test` makes .venv, and `make test-install
# OTHER_TORCH_ENV=build/other-torch` then uses it up.
test-install-env:
	rm -rf build/other-torch
	OTHER_TORCH=$(OTHER_TORCH) PIP_VERSION=$(PIP_VERSION) tools/ci/test-install.sh --prepare build/other-torch

# Regenerates the type stubs from the built module.
stubs: $(VENV)/.built
	$(PY) tools/dev/generate_stubs.py

# Formats the C++ sources in the project's clang-format style, and sorts the Python imports.
format: $(VENV)/.deps
	$(VENV)/bin/clang-format -i $$(git ls-files 'src/*.h' 'src/*.cpp' 'tests/native/*.h' 'tests/native/*.cpp')
	$(VENV)/bin/ruff check --quiet --select I --fix python tests tools bench examples

clean:
	rm -rf build dist $(VENV)/.built
