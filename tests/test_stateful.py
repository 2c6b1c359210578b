"""Random sequences of building, viewing, replacing, writing, binding and querying, checked
after every step against the plain-Python model, stale views and tensor refcounts included."""

import gc
import sys
import weakref

import torch
from hypothesis import strategies as st
from hypothesis.stateful import RuleBasedStateMachine, invariant, precondition, rule

import circuitcore.types as ct

import model

NAMES = sorted(model.ARITY) + ["H", "CX", "FOO", "", "rx"]
SHAPES = [(), (4,), (2, 6), (1, 12), (3, 4, 2), (1, 2, 3, 4), (2, 0)]

floats = st.floats(-8, 8, allow_nan=False, width=32)
gate_data = st.tuples(
    st.sampled_from(NAMES), st.lists(st.integers(0, 9), max_size=2),
    st.lists(st.integers(0, 9), max_size=2), st.lists(floats, max_size=7), st.booleans(),
    st.booleans(), st.sampled_from([None, "", "01"]),
)


class ModelCircuit:
    def __init__(self, gates, num_qubits):
        self.gates = model.convert_gates(gates, num_qubits)
        self.group = {"name": b"", "number": 0, "paras": []}
        self.binding = model.Binding()


def gate_matches(native, expected):
    assert native.name.encode() == expected.name
    assert native.target == expected.target and native.ctrl == expected.ctrl
    assert native.rotation is expected.rotation and native.dagger is expected.dagger
    assert native.control_states.encode() == expected.control_states
    param_matches(native.param, expected.param)


def param_matches(native, expected):
    assert native.name.encode() == expected.name
    assert native.values == expected.values
    assert type(native.values) is type(expected.values)
    assert native.value == expected.value


class CircuitMachine(RuleBasedStateMachine):
    def __init__(self):
        super().__init__()
        self.circuits = []  # (native, model), referenced here
        self.released = []  # (weak native, model): no longer referenced here, maybe alive
        self.views = []  # (kind, native view, model object)
        self.tensors = [torch.zeros(shape) for shape in SHAPES]
        self.base = self.refcounts()

    def refcounts(self):
        # Indexing holds no extra reference, unlike a loop variable or a zip tuple.
        return [sys.getrefcount(self.tensors[i]) for i in range(len(self.tensors))]

    # ---- building and viewing ----

    @rule(gates=st.lists(gate_data, max_size=8), num_qubits=st.integers(0, 2**31 - 1))
    def build(self, gates, num_qubits):
        native = ct.gates_to_circuit_data([tuple(g) for g in gates], num_qubits)
        self.circuits.append((native, ModelCircuit(gates, num_qubits)))
        if len(self.circuits) > 4:
            old, old_model = self.circuits.pop(0)
            self.released.append((weakref.ref(old), old_model))

    def remember(self, kind, view, obj):
        self.views.append((kind, view, obj))
        if len(self.views) > 24:
            self.views.pop(0)

    @precondition(lambda self: self.circuits)
    @rule(data=st.data())
    def read_gate(self, data):
        native, m = data.draw(st.sampled_from(self.circuits))
        if m.gates:
            i = data.draw(st.integers(0, len(m.gates) - 1))
            self.remember("gate", native.gates[i], m.gates[i])

    @precondition(lambda self: self.circuits)
    @rule(data=st.data())
    def read_para(self, data):
        native, m = data.draw(st.sampled_from(self.circuits))
        if m.group["paras"]:
            i = data.draw(st.integers(0, len(m.group["paras"]) - 1))
            self.remember("param", native.parameters.paras[i], m.group["paras"][i])

    @precondition(lambda self: any(kind == "gate" for kind, _, _ in self.views))
    @rule(data=st.data())
    def read_param_of_gate_view(self, data):
        _, view, obj = data.draw(st.sampled_from([v for v in self.views if v[0] == "gate"]))
        self.remember("param", view.param, obj.param)

    # ---- writing through views, live or stale ----

    @precondition(lambda self: self.views)
    @rule(data=st.data(), name=st.sampled_from(NAMES), values=st.lists(floats, max_size=6) | floats)
    def write_view(self, data, name, values):
        kind, view, obj = data.draw(st.sampled_from(self.views))
        if kind == "param":
            view.name = name
            view.values = values
            obj.name = name.encode()
            obj.values = [float(v) for v in values] if isinstance(values, list) else float(values)
            return
        what = data.draw(st.sampled_from(["name", "target", "rotation", "param", "value"]))
        if what == "name":
            view.name, obj.name = name, name.encode()
        elif what == "target":
            target = data.draw(st.lists(st.integers(0, 2**32 - 1), max_size=3))
            view.target, obj.target = target, list(target)
        elif what == "rotation":
            flag = data.draw(st.booleans())
            view.rotation, obj.rotation = flag, flag
        elif what == "value":
            value = data.draw(floats)
            view.param.value = value
            obj.param.values = float(value)
        else:
            params = [v for v in self.views if v[0] == "param"]
            if params:
                _, source, source_obj = data.draw(st.sampled_from(params))
                view.param = source
                obj.param.name, obj.param.values = source_obj.copy().name, source_obj.copy().values

    # ---- replacing whole lists ----

    @precondition(lambda self: self.circuits)
    @rule(data=st.data(), fresh=st.lists(gate_data, max_size=4))
    def replace_gates(self, data, fresh):
        native, m = data.draw(st.sampled_from(self.circuits))
        gate_views = [v for v in self.views if v[0] == "gate"]
        chosen = data.draw(st.lists(st.sampled_from(gate_views), max_size=6)) if gate_views else []
        extra = ct.gates_to_circuit_data([tuple(g) for g in fresh], 1).gates
        native.gates = [v for _, v, _ in chosen] + extra
        m.gates = [o.copy() for _, _, o in chosen] + model.convert_gates(fresh, 1)

    @precondition(lambda self: self.circuits)
    @rule(data=st.data())
    def replace_paras(self, data):
        native, m = data.draw(st.sampled_from(self.circuits))
        params = [v for v in self.views if v[0] == "param"]
        chosen = data.draw(st.lists(st.sampled_from(params), max_size=6)) if params else []
        native.parameters.paras = [v for _, v, _ in chosen]
        m.group["paras"] = [o.copy() for _, _, o in chosen]

    @precondition(lambda self: self.circuits)
    @rule(data=st.data(), name=st.sampled_from(["", "w", "weights"]), number=st.integers(-5, 5))
    def replace_parameters(self, data, name, number):
        target, target_model = data.draw(st.sampled_from(self.circuits))
        source, source_model = data.draw(st.sampled_from(self.circuits))
        source.parameters.name, source.parameters.number = name, number
        source_model.group["name"], source_model.group["number"] = name.encode(), number
        target.parameters = source.parameters
        group = source_model.group
        target_model.group.update(name=group["name"], number=group["number"],
                                  paras=[p.copy() for p in group["paras"]])

    # ---- binding ----

    @precondition(lambda self: self.circuits)
    @rule(data=st.data(), values=st.lists(floats, max_size=10))
    def bind_floats(self, data, values):
        native, m = data.draw(st.sampled_from(self.circuits))
        native.bind_parameters_cpp(values)
        model.bind_floats(m.gates, m.binding, values)

    @precondition(lambda self: self.circuits)
    @rule(data=st.data(), lists=st.lists(st.lists(floats, max_size=9), min_size=1, max_size=10))
    def bind_lists(self, data, lists):
        native, m = data.draw(st.sampled_from(self.circuits))
        native.bind_parameters_cpp(lists)
        model.bind_lists(m.gates, m.binding, lists)

    @precondition(lambda self: self.circuits)
    @rule(data=st.data(), ptr=st.integers(-2, 2), shape=st.lists(st.integers(-3, 24), max_size=5),
          info=st.integers(-(2**31), 2**31 - 1))
    def bind_raw(self, data, ptr, shape, info):
        native, m = data.draw(st.sampled_from(self.circuits))
        native.bind_parameters_cpp(ptr, shape, info)
        model.bind_raw(m.binding, ptr, shape, info)

    @precondition(lambda self: self.circuits)
    @rule(data=st.data(), which=st.integers(0, len(SHAPES) + 1))
    def bind_tensor(self, data, which):
        native, m = data.draw(st.sampled_from(self.circuits))
        bound = self.tensors[which] if which < len(SHAPES) else [None, "x"][which - len(SHAPES)]
        native.bind_parameters_cpp_tensor(bound)
        model.bind_tensor(m.binding, bound)

    @precondition(lambda self: self.views)
    @rule(data=st.data())
    def drop_views(self, data):
        count = data.draw(st.integers(1, len(self.views)))
        del self.views[:count]

    # ---- checks ----

    @invariant()
    def circuits_match_model(self):
        for native, m in self.circuits:
            assert len(native.gates) == len(m.gates)
            for gate, expected in zip(native.gates, m.gates):
                gate_matches(gate, expected)
            group = native.parameters
            assert (group.name.encode(), group.number) == (m.group["name"], m.group["number"])
            assert len(group.paras) == len(m.group["paras"])
            for param, expected in zip(group.paras, m.group["paras"]):
                param_matches(param, expected)
            assert ct.count_parameters_cpp(native) == model.count_parameters(m.gates)
            for name in ("RX", "U3", "H", ""):
                assert ct.count_gate_cpp(native, name) == model.count_gate(m.gates, name.encode())
            try:
                expected_batch = model.infer_batch_size(m.gates, m.binding)
            except model.NotATensor:
                try:
                    ct.infer_batch_size_cpp(native)
                except RuntimeError as error:
                    assert str(error).startswith("Unable to cast Python instance of type ")
                else:
                    raise AssertionError("inference accepted a non-tensor")
            else:
                assert ct.infer_batch_size_cpp(native) == expected_batch

    @invariant()
    def views_match_model(self):
        for kind, view, obj in self.views:
            (gate_matches if kind == "gate" else param_matches)(view, obj)

    @invariant()
    def tensor_refcounts(self):
        # Each model binding holds one reference, and so does each native circuit still alive.
        # A released circuit may be kept by a reference cycle (Hypothesis keeps what it drew):
        # no collection may free it between counting and reading the refcounts.
        gc.disable()
        try:
            models = [m for _, m in self.circuits] + [m for _, m in self.released]
            alive = [m for _, m in self.circuits]
            alive += [m for ref, m in self.released if ref() is not None]
            expected = [base + sum(m.binding.tensor is self.tensors[i] for m in models + alive)
                        for i, base in enumerate(self.base)]
            assert self.refcounts() == expected
        finally:
            gc.enable()


TestCircuitMachine = CircuitMachine.TestCase
