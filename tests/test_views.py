"""Views into a circuit stay memory-safe after the list they point into is replaced: a stale
view keeps the old elements alive and works on them, never on the new list."""

import gc
import weakref

import pytest

from helpers import build, rot

# Reaches no tensor path: `make test-install` leaves it out (the marker says why).
pytestmark = pytest.mark.same_on_every_torch


def names(circuit):
    return [g.name for g in circuit.gates]


def ansatz(n, prefix="G"):
    return build(*[rot(f"{prefix}{i}", [float(i)]) for i in range(n)])


@pytest.mark.parametrize("old_size, new_size", [(3, 1), (3, 3), (2, 200), (200, 2), (50, 0)])
def test_stale_gate_views_keep_old_instructions(old_size, new_size):
    circuit = ansatz(old_size, "A")
    stale = circuit.gates
    stale_params = [g.param for g in stale]
    replacement = ansatz(new_size, "B").gates
    circuit.gates = replacement
    expected = [f"B{i}" for i in range(new_size)]
    for round_ in range(8):
        for i, (g, p) in enumerate(zip(stale, stale_params)):
            assert g.name == (f"A{i}" if round_ == 0 else f"X{i}-{round_ - 1}")
            g.name = f"X{i}-{round_}"
            g.target = list(range(i % 7))
            p.values = [float(round_)] * (i % 5)
            g.param.value = float(i)
            assert p.value == float(i)
        gc.collect()
        assert names(circuit) == expected
        assert [g.param.value for g in circuit.gates] == [float(i) for i in range(new_size)]


def test_stale_param_view_without_its_gate_list():
    circuit = ansatz(4)
    param = circuit.gates[2].param
    circuit.gates = ansatz(1).gates
    gc.collect()
    param.values = list(range(1000))
    assert param.values[:3] == [0.0, 1.0, 2.0]
    assert circuit.gates[0].param.values == 0.0


def test_views_taken_after_replacement_see_the_new_list():
    circuit = ansatz(3, "A")
    old = circuit.gates[0]
    circuit.gates = ansatz(3, "B").gates
    new = circuit.gates[0]
    assert new is not old
    assert (old.name, new.name) == ("A0", "B0")
    new.name = "N"
    assert names(circuit)[0] == "N" and old.name == "A0"


def test_stale_views_can_be_assigned_back():
    circuit = ansatz(3, "A")
    stale = circuit.gates
    circuit.gates = []
    circuit.gates = stale[::-1]
    assert names(circuit) == ["A2", "A1", "A0"]
    stale[0].name = "changed"
    assert names(circuit) == ["A2", "A1", "A0"]


def test_repeated_replacement_with_one_old_view():
    circuit = ansatz(5, "A")
    keep = circuit.gates[4]
    for round_ in range(300):
        circuit.gates = ansatz(round_ % 7, "B").gates
    assert keep.name == "A4"
    assert len(circuit.gates) == 5  # 299 % 7


@pytest.mark.parametrize("replace", ["paras", "parameters"])
def test_stale_paras_views(replace):
    circuit = ansatz(6)
    circuit.parameters.paras = [g.param for g in circuit.gates]
    stale = circuit.parameters.paras
    source = ansatz(2, "B")
    source.parameters.paras = [g.param for g in source.gates]
    source.parameters.paras[0].name = "new0"
    if replace == "paras":
        circuit.parameters.paras = source.parameters.paras
    else:
        circuit.parameters = source.parameters
    for _ in range(10):
        for i, p in enumerate(stale):
            p.name = f"old{i}"
            p.values = [1.0] * 50
        gc.collect()
    assert [p.name for p in circuit.parameters.paras] == ["new0", ""]
    assert [p.values for p in circuit.parameters.paras] == [0.0, 1.0]
    assert [p.name for p in stale] == [f"old{i}" for i in range(6)]


def test_same_size_reassignment_does_not_alias():
    # A replacement of the same size must not be written into the old storage.
    circuit = ansatz(3, "A")
    circuit.parameters.paras = [g.param for g in circuit.gates]
    stale = circuit.parameters.paras
    circuit.parameters.paras = [g.param for g in ansatz(3, "B").gates]
    stale[0].value = 42.0
    assert [p.value for p in circuit.parameters.paras] == [0.0, 1.0, 2.0]


def test_binders_and_queries_leave_views_valid():
    import circuitcore.types as ct

    circuit = ansatz(3)
    views = circuit.gates
    circuit.bind_parameters_cpp([0.5, 0.25, 0.125])
    assert [v.param.value for v in views] == [0.5, 0.25, 0.125]
    circuit.bind_parameters_cpp([[1.0, 2.0]] * 3)
    assert views[2].param.values == [1.0, 2.0]
    assert ct.count_gate_cpp(circuit, "G1") == 1


@pytest.mark.parametrize("seed", range(3))
def test_live_views_are_found_again_however_many_come_and_go(seed):
    # Thousands of views, of gates, of their parameters and of a parameter group's elements
    # (records of two sizes, in two lists), are made and released in a random order: each one
    # still alive is the one handed out again, each other one is new.
    import random

    rng = random.Random(seed)
    circuit = ansatz(3000)
    circuit.parameters.paras = [g.param for g in circuit.gates]
    kept = {}
    for _ in range(4):
        views = circuit.gates
        params = [g.param for g in views]
        paras = circuit.parameters.paras
        for i in rng.sample(range(len(views)), 400):
            kept[i] = (views[i], params[i], paras[i])
        for i in rng.sample(sorted(kept), 300):
            del kept[i]
        order = list(range(len(views)))
        rng.shuffle(order)
        for i in order:  # released one by one, in a random order
            views[i] = params[i] = paras[i] = None
    again = circuit.gates
    again_paras = circuit.parameters.paras
    for i, gate in enumerate(again):
        if i in kept:
            assert all(a is b for a, b in zip((gate, gate.param, again_paras[i]), kept[i]))
        assert (gate.name, gate.param.value, again_paras[i].value) == (f"G{i}", float(i),
                                                                       float(i))
    kept.clear()
    fresh = circuit.gates[0]
    assert fresh is again[0]
    del again
    assert circuit.gates[0] is fresh


def test_stale_view_with_weak_references_is_released():
    circuit = ansatz(3, "A")
    view, param = circuit.gates[1], circuit.gates[1].param
    called = []
    refs = [weakref.ref(view, called.append), weakref.ref(param, called.append)]
    circuit.gates = ansatz(1, "B").gates
    del view, param
    gc.collect()
    assert [ref() for ref in refs] == [None, None] and called == refs
    assert names(circuit) == ["B0"]
