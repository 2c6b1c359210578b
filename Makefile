# `make demo` and `make test` do all set-up: the environment in .venv, the pinned
# dependencies, the build. A second run reuses what is there and rebuilds what changed.

VENV := .venv
PY := $(VENV)/bin/python
ARGS ?=

SOURCES := $(shell find src python -type f) CMakeLists.txt pyproject.toml

.PHONY: demo test test-asan test-wheel fuzz stubs wheel bench format clean

demo: $(VENV)/.built
	$(PY) examples/demo.py

test: $(VENV)/.built
	$(PY) -m pytest $(ARGS)

$(VENV)/.deps: pyproject.toml tools/pins.py
	@test -x $(PY) || $$(tools/find-python.sh) -m venv $(VENV)
	$(PY) tools/pins.py > $(VENV)/pins.txt
	$(PY) -m pip install --quiet -r $(VENV)/pins.txt
	touch $@

$(VENV)/.built: $(VENV)/.deps $(SOURCES)
	$(PY) -m pip install --quiet --no-build-isolation --no-deps .
	touch $@

test-asan: $(VENV)/.deps
	tools/test-asan.sh $(ARGS)

# A long property and fuzz campaign: CIRCUITCORE_FUZZ_EXAMPLES examples per test.
fuzz: $(VENV)/.built
	CIRCUITCORE_HYPOTHESIS_PROFILE=campaign $(PY) -m pytest -q --hypothesis-show-statistics \
		tests/test_stateful.py tests/test_conversion_fuzz.py $(ARGS)

# Side-by-side benchmark with plain Python (ARGS="--sizes 1000,10000" for a short run).
bench: $(VENV)/.built
	$(PY) bench/bench.py $(ARGS)

# Builds the wheel into dist/.
wheel: $(VENV)/.deps
	rm -rf dist && $(PY) -m pip wheel --quiet --no-build-isolation --no-deps --wheel-dir dist .
	@ls dist/*.whl

# Installs the wheel into a fresh environment and runs the demo there.
test-wheel: wheel
	tools/test-wheel.sh dist/circuitcore-*.whl

# Regenerates the type stubs from the built module.
stubs: $(VENV)/.built
	$(PY) tools/generate_stubs.py

# Formats the C++ sources in the project's clang-format style.
format: $(VENV)/.deps
	$(VENV)/bin/clang-format -i $$(git ls-files 'src/*.h' 'src/*.cpp')

clean:
	rm -rf build dist $(VENV)/.built
