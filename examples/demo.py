"""Builds a layered ansatz from gate tuples, edits it through its attributes, binds values
three ways and prints a short report."""

import math
import time

import torch

import circuitcore.types as ct

NUM_QUBITS = 12
LAYERS = 60


def layered_ansatz(num_qubits, layers):
    gates = []
    for layer in range(layers):
        for q in range(num_qubits):
            gates.append(("H", [q], [], None, False))
            gates.append(("RX", [q], [], [0.1 * layer], True))
            gates.append(("U3", [q], [], [0.1, 0.2, 0.3], True))
        for q in range(num_qubits - 1):
            gates.append(("CX", [q + 1], [q], None, False))
        gates.append(("CRZ", [0], [num_qubits - 1], [math.pi / 4], True, False, "1"))
    return gates


def main():
    gates = layered_ansatz(NUM_QUBITS, LAYERS)
    start = time.perf_counter()
    circuit = ct.gates_to_circuit_data(gates, NUM_QUBITS)
    built_ms = (time.perf_counter() - start) * 1e3

    rotations = sum(1 for g in circuit.gates if g.rotation)
    print(f"circuit: {len(circuit.gates)} gates on {circuit.num_qubits} qubits "
          f"(built in {built_ms:.2f} ms), {rotations} rotation gates")
    for name in ("H", "RX", "U3", "CX", "CRZ"):
        print(f"  {name:>4}: {ct.count_gate_cpp(circuit, name)}")
    print(f"rotation parameters: {ct.count_parameters_cpp(circuit)}")

    first = circuit.gates[1]
    print(f"first rotation gate: {first.name} on {first.target}, value {first.param.value}")
    first.param.name = "theta_0"
    first.param.value = 0.5
    circuit.parameters.name = "ansatz"
    circuit.parameters.paras = [g.param for g in circuit.gates[:8] if g.rotation]
    print(f"after edits: {circuit.gates[1].param.name} = {circuit.gates[1].param.value}, "
          f"group '{circuit.parameters.name}' holds {len(circuit.parameters.paras)} parameters")

    circuit.gates = [g for g in circuit.gates if g.name != "CRZ"]
    print(f"without CRZ: {len(circuit.gates)} gates, "
          f"{ct.count_parameters_cpp(circuit)} rotation parameters")

    rotations = sum(1 for g in circuit.gates if g.rotation)
    circuit.bind_parameters_cpp([0.01 * i for i in range(rotations)])
    print(f"bound one float per rotation gate: batch size {ct.infer_batch_size_cpp(circuit)}")

    batch = 64
    circuit.bind_parameters_cpp([[0.01 * i] * batch for i in range(rotations)])
    print(f"bound a list of {batch} per rotation gate: batch size "
          f"{ct.infer_batch_size_cpp(circuit)}")

    # A tensor of (1, batch * largest arity) values: U3 takes three parameters.
    values = torch.rand(1, batch * 3)
    circuit.bind_parameters_cpp_tensor(values)
    print(f"bound a tensor of shape {tuple(values.shape)}: batch size "
          f"{ct.infer_batch_size_cpp(circuit)}, "
          f"parameter count {ct.count_parameters_cpp(circuit)}")


if __name__ == "__main__":
    main()
