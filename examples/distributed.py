"""Circuits across processes: two ranks of torch.distributed (gloo on the loopback address),
where rank 0 sends a circuit as its columns with torch.distributed's own broadcast and rank 1
rebuilds it exactly; then DataLoader workers that return circuits.

    python examples/distributed.py

A collective sends tensors, and a circuit's columns (circuitcore.to_columns) are plain 1-D CPU
tensors. A DataLoader worker, or any multiprocessing queue or pool, sends circuits as they are:
multiprocessing's pickler carries a circuit as its saved bytes (plain pickle still refuses it).
"""

import math
import socket

import torch
import torch.distributed as dist
import torch.multiprocessing as mp
from torch.utils.data import DataLoader, Dataset

import circuitcore
import circuitcore.types as ct

WORLD_SIZE = 2


def ansatz(layers, num_qubits=4):
    gates = []
    for layer in range(layers):
        for q in range(num_qubits):
            gates.append(("RY", [q], [], [0.1 * (layer + q)], True))
            gates.append(("U3", [q], [], [0.1, 0.2, math.pi / (layer + 1)], True))
        for q in range(num_qubits - 1):
            gates.append(("CX", [q + 1], [q], None, False, False, "1"))
    circuit = ct.gates_to_circuit_data(gates, num_qubits)
    circuit.gates[0].param.name = "theta_0"
    circuit.parameters.name = "ansatz"
    circuit.parameters.paras = [g.param for g in circuit.gates if g.rotation]
    return circuit


def broadcast_circuit(circuit, src):
    """The circuit `src` holds, on every rank: its columns' lengths go first, then each
    column. Other ranks pass None; the column names and dtypes are the same everywhere."""
    layout = circuitcore.to_columns(ct.gates_to_circuit_data([], 0))
    columns = circuitcore.to_columns(circuit) if dist.get_rank() == src else None
    lengths = torch.tensor([len(columns[name]) if columns else 0 for name in layout])
    dist.broadcast(lengths, src)
    if columns is None:
        columns = {name: torch.empty(int(n), dtype=empty.dtype)
                   for (name, empty), n in zip(layout.items(), lengths)}
    for tensor in columns.values():
        dist.broadcast(tensor, src)
    return circuitcore.from_columns(columns)


def run_rank(rank, port):
    dist.init_process_group("gloo", init_method=f"tcp://127.0.0.1:{port}", rank=rank,
                            world_size=WORLD_SIZE)
    try:
        circuit = broadcast_circuit(ansatz(layers=3) if rank == 0 else None, src=0)
        if rank == 1:
            # Every field as rank 0 built it: rebuild the same circuit here and compare.
            expected = circuitcore.to_columns(ansatz(layers=3))
            received = circuitcore.to_columns(circuit)
            assert all(torch.equal(expected[name], received[name]) for name in expected)
            print(f"rank 1 rebuilt {len(circuit.gates)} gates exactly: "
                  f"{ct.count_parameters_cpp(circuit)} parameters, group "
                  f"'{circuit.parameters.name}' of {len(circuit.parameters.paras)}, first "
                  f"'{circuit.gates[0].param.name}'")
        dist.barrier()
    finally:
        dist.destroy_process_group()


class Circuits(Dataset):
    """A dataset whose items are circuits, built in the workers and sent back as they are."""

    def __len__(self):
        return 4

    def __getitem__(self, index):
        return ansatz(layers=index + 1)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def main():
    mp.spawn(run_rank, args=(free_port(),), nprocs=WORLD_SIZE)

    # batch_size=None: each item as the worker returned it, with no collation.
    loader = DataLoader(Circuits(), batch_size=None, num_workers=2,
                        multiprocessing_context="spawn")
    circuits = list(loader)
    print("from DataLoader workers:", [len(c.gates) for c in circuits], "gates")


if __name__ == "__main__":
    main()
