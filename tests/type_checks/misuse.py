"""Misuse the stubs must refuse, checked in one run of each strict checker beside the valid
examples. Each line names the error it must raise, for mypy (`type: ignore[code]`, with
--warn-unused-ignores) and basedpyright (`pyright: ignore[rule]`, with
reportUnnecessaryTypeIgnoreComment): a line that stops failing, or fails otherwise, fails
the run. The file is never executed."""

import torch

import circuitcore
import circuitcore.types as ct
from circuitcore.typing import Gate

circuit = ct.gates_to_circuit_data([], 1)

# Arguments: a name that is not text, a keyword for a positional-only parameter, values that
# are no numbers, a tensor where a sequence goes.
ct.count_gate_cpp(circuit, 3)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
ct.count_gate_cpp(circuit, memoryview(b"RX"))  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
ct.count_gate_cpp(circuit, arg1="RX")  # type: ignore[call-arg]  # pyright: ignore[reportCallIssue]
circuitcore.gate_arity(3)  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
circuit.bind_parameters_cpp(["a"])  # type: ignore[list-item]  # pyright: ignore[reportCallIssue, reportArgumentType]
circuit.bind_parameters_cpp(torch.rand(3))  # type: ignore[call-overload]  # pyright: ignore[reportCallIssue, reportArgumentType]
# A gate list: items that are no gate, a tuple where a list is required.
ct.gates_to_circuit_data([3], 1)  # type: ignore[list-item]  # pyright: ignore[reportCallIssue, reportArgumentType]
ct.gates_to_circuit_data((("H", [0], [], None, False),), 1)  # type: ignore[call-overload]  # pyright: ignore[reportCallIssue, reportArgumentType]
ct.gates_to_circuit_data([("RX", 0, [], [0.5], True)], 1)  # type: ignore[list-item]  # pyright: ignore[reportCallIssue, reportArgumentType]
# A gate: one qubit where a sequence is required, one value bare, too few items.
qubit: Gate = ("RX", 0, [1], [0.5], True)  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]
value: Gate = ("RX", [0], [1], 0.5, True)  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]
short: Gate = ("RX", [0], [1])  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]

# Attribute writes: the setters' types.
circuit.gates[0].target = "ab"  # type: ignore[assignment]  # pyright: ignore[reportAttributeAccessIssue]
circuit.gates[0].rotation = "x"  # type: ignore[assignment]  # pyright: ignore[reportAttributeAccessIssue]
circuit.gates[0].name = 3  # type: ignore[assignment]  # pyright: ignore[reportAttributeAccessIssue]
circuit.gates = iter(circuit.gates)  # type: ignore[assignment]  # pyright: ignore[reportAttributeAccessIssue]

# Results: what a query, a getter and to_gate_tuples return.
batch: str = ct.infer_batch_size_cpp(circuit)  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]
values: int = circuit.gates[0].param.values  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]
gate: tuple[int] = circuitcore.to_gate_tuples(circuit)[0]  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]

# Binding by name: the one-call bind takes only a mapping; a plan's names are strs.
circuitcore.bind(circuit, [0.5])  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
circuitcore.parameter_plan(circuit).bind(circuit, "ab")  # type: ignore[arg-type]  # pyright: ignore[reportArgumentType]
first: int = circuitcore.parameter_plan(circuit).names[0]  # type: ignore[assignment]  # pyright: ignore[reportAssignmentType]
