"""A typed simulator step against circuitcore's stubs: `mypy --strict` checks it in CI."""

import io

import torch

import circuitcore
import circuitcore.types as ct

Gate = tuple[str, list[int], list[int], list[float] | None, bool]


def build(num_qubits: int) -> ct.CircuitData:
    gates: list[Gate] = []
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


def round_trip(circuit: ct.CircuitData) -> ct.CircuitData:
    columns: dict[str, torch.Tensor] = circuitcore.to_columns(circuit)
    stream = io.BytesIO()
    circuitcore.save(circuitcore.from_columns(columns), stream)
    return circuitcore.load(io.BytesIO(stream.getvalue()))


if __name__ == "__main__":
    circuit = build(4)
    print(step(circuit, [[0.5] * 8 for _ in range(4)]))
    print(len(round_trip(circuit).gates))
