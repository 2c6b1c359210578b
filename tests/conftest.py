import ctypes
import os

import pytest
from hypothesis import HealthCheck, settings

from helpers import build, fixed, rot

# "ci" bounds the property and fuzz tests of every test run, "sanitized" those of the much
# slower sanitizer run; `make fuzz` selects "campaign".
settings.register_profile("ci", max_examples=300, deadline=None,
                          suppress_health_check=[HealthCheck.too_slow])
settings.register_profile("sanitized", max_examples=60, deadline=None,
                          suppress_health_check=[HealthCheck.too_slow])
settings.register_profile("campaign", deadline=None, suppress_health_check=list(HealthCheck),
                          max_examples=int(os.environ.get("CIRCUITCORE_FUZZ_EXAMPLES", "20000")))
settings.load_profile(os.environ.get("CIRCUITCORE_HYPOTHESIS_PROFILE", "ci"))


@pytest.fixture
def three_gates():
    return build(rot("RX", [0.5]), fixed("H", (1,)), ("CX", [1], [0], None, False))


@pytest.fixture
def mixed_rotations():
    """RX (rotation), H (no rotation), RY (rotation), U3 (rotation)."""
    return build(rot("RX", [0.0]), fixed("H"), rot("RY", [0.0]), rot("U3", [9.0, 9.0, 9.0]))


def pytest_sessionfinish(session, exitstatus):
    """Under the sanitizers: the one leak check, on what the suite left unreachable (the
    report check of tools/ci/test-asan.sh judges it)."""
    if os.environ.get("CIRCUITCORE_SANITIZED"):
        ctypes.CDLL(None).__lsan_do_recoverable_leak_check()
