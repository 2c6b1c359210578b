"""A typed simulator step against circuitcore's stubs: `mypy --strict` and basedpyright's strict
mode check it in CI. Every call here also runs: the suite executes the file."""

import io

import numpy as np
import numpy.typing as npt
import torch

import circuitcore
import circuitcore.types as ct
from circuitcore.typing import Gate, GateTuple

Layer = tuple[str, list[int], list[int], list[float] | None, bool]


def build(num_qubits: int) -> ct.CircuitData:
    gates: list[Layer] = []
    for q in range(num_qubits):
        gates.append(("H", [q], [], None, False))
        gates.append(("RY", [q], [], [0.1 * q], True))
    return ct.gates_to_circuit_data(gates, num_qubits)


def step(circuit: ct.CircuitData, batch: list[list[float]]) -> tuple[int, int]:
    circuit.bind_parameters_cpp(batch)
    first: ct.CircuitInstruction = circuit.gates[1]
    theta: ct.Parameter = first.param
    theta.name = "theta_0"
    value: float = theta.value
    targets: list[int] = first.target
    circuit.parameters.paras = [g.param for g in circuit.gates if g.rotation]
    assert value == batch[0][0] and targets == [0]
    return ct.infer_batch_size_cpp(circuit), ct.count_parameters_cpp(circuit)


def every_accepted_form() -> list[GateTuple]:
    """The arguments the modules take beside the plain ones."""
    mixed: list[Gate] = [
        ("H", range(2), (), None, 0),
        (b"RX", np.arange(1), [], np.array([0.5]), 1, None, b"1"),
        ["CX", (1,), [0], None, False, False, "1"],
        (bytearray(b"U3"), [1], [], (0.1, 0.2, 0.3), np.True_, False),
    ]
    circuit = ct.gates_to_circuit_data(mixed, np.int64(2))
    angles: npt.NDArray[np.float64] = np.linspace(0.0, 1.0, 2)
    circuit.bind_parameters_cpp(angles)
    circuit.bind_parameters_cpp(np.zeros((2, 12)))
    circuit.bind_parameters_cpp(x * 0.5 for x in range(2))
    circuit.bind_parameters_cpp(0, np.array([1, 12]), 0)
    circuit.bind_parameters_cpp_tensor(torch.rand(1, 4 * 3))
    gate = circuit.gates[0]
    gate.target = np.array([1])
    gate.ctrl = (q for q in [0])
    gate.name = b"X"
    gate.name = bytearray(b"Y")
    gate.control_states = b"1"
    gate.rotation = None
    gate.rotation = 1
    gate.dagger = 0.0
    gate.matrix = np.eye(2).ravel()
    gate.param.values = np.array([0.1, 0.2])
    gate.param.values = 0.3
    values: float | list[float] = gate.param.values
    assert values == 0.3
    circuit.gates = circuit.gates[::-1]
    circuit.parameters.paras = (g.param for g in circuit.gates)
    counted: int = ct.count_gate_cpp(circuit, b"CX") + ct.count_gate_cpp(circuit, bytearray(b"U3"))
    assert counted == 2
    arities: list[int] = [circuitcore.gate_arity(n) for n in ("U3", b"CU", bytearray(b"H"))]
    assert arities == [3, 4, 0]
    tuples = circuitcore.to_gate_tuples(circuit)
    name: str = tuples[0][0]
    target: tuple[int, ...] = tuples[0][1]
    bound: tuple[float, ...] | None = tuples[0][3]
    assert (name, target, bound) == ("U3", (1,), (0.5,))
    version: str = circuitcore.__version__
    built_for: str = circuitcore.built_for_torch
    assert version and built_for
    return tuples


def mixed_batch(circuit: ct.CircuitData) -> float:
    """A batch whose lists are of two kinds, and one float read from a parameter's values."""
    circuit.bind_parameters_cpp([np.linspace(0.0, 1.0, 8), [0.2] * 24])
    values = circuit.gates[1].param.values
    # `values if isinstance(values, float) else values[0]` runs too, but basedpyright reads
    # the annotation float as float | int: test for the list instead.
    first: float = values[0] if isinstance(values, list) else values
    assert first == 0.0 and ct.infer_batch_size_cpp(circuit) == 8
    return first


def round_trip(circuit: ct.CircuitData) -> ct.CircuitData:
    columns: dict[str, torch.Tensor] = circuitcore.to_columns(circuit)
    stream = io.BytesIO()
    circuitcore.save(circuitcore.from_columns(columns), stream)
    return circuitcore.load(io.BytesIO(stream.getvalue()))


def by_name(circuit: ct.CircuitData) -> torch.Tensor:
    """Named parameters bound by name, by vector and by batch, and the map to differentiate."""
    for i, gate in enumerate(g for g in circuit.gates if g.rotation):
        gate.param.name = f"2*θ[{i}]"
    plan: circuitcore.ParameterPlan = circuitcore.parameter_plan(circuit)
    names: tuple[str, ...] = plan.names
    circuitcore.bind(circuit, {name: 0.5 for name in names})
    plan.bind(circuit, dict.fromkeys(names, 1))
    plan.bind(circuit, [0.25] * len(names))
    plan.bind(circuit, np.zeros((3, len(names))))
    plan.bind(circuit, torch.zeros(3, len(names), dtype=torch.float64))
    gates: tuple[int, ...] = plan.gates
    index, scale, offset = plan.affine()
    theta = torch.ones(3, len(names), requires_grad=True)
    angles = theta[:, index] * scale + offset
    assert angles.shape == (3, len(gates)) and ct.infer_batch_size_cpp(circuit) == 3
    return angles


if __name__ == "__main__":
    circuit = build(4)
    print(step(circuit, [[0.5] * 8 for _ in range(4)]))
    print(every_accepted_form()[1])
    print(mixed_batch(build(2)))
    print(len(round_trip(circuit).gates))
    print(by_name(build(2)).shape)
