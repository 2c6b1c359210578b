"""What a simulator author writes without circuitcore: slotted classes and plain loops with
the same behaviour, the baseline of the benchmark."""

ARITY = {
    "RX": 1, "RY": 1, "RZ": 1, "U1": 1, "P": 1, "CRX": 1, "CRY": 1, "CRZ": 1, "CP": 1,
    "CU1": 1, "ISINGZZ": 1, "IZZ": 1, "RXX": 1, "RYY": 1, "RZZ": 1,
    "R": 2, "U2": 2, "CU2": 2, "U3": 3, "U": 3, "CU3": 3, "CU": 4,
}


class Parameter:
    __slots__ = ("name", "values")

    def __init__(self, name="", values=0.0):
        self.name = name
        self.values = values

    @property
    def value(self):
        values = self.values
        if isinstance(values, float):
            return values
        return values[0] if values else 0.0


class Instruction:
    __slots__ = ("name", "matrix", "target", "ctrl", "param", "rotation", "dagger",
                 "control_states")

    def __init__(self, name, target, ctrl, param, rotation, dagger, control_states):
        self.name = name
        self.matrix = []
        self.target = target
        self.ctrl = ctrl
        self.param = param
        self.rotation = rotation
        self.dagger = dagger
        self.control_states = control_states


class Circuit:
    __slots__ = ("num_qubits", "gates", "tensor", "tensor_bound")

    def __init__(self, num_qubits, gates):
        self.num_qubits = num_qubits
        self.gates = gates
        self.tensor = None
        self.tensor_bound = False


def gates_to_circuit(gates, num_qubits):
    out = []
    for gate in gates:
        if not isinstance(gate, tuple):
            gate = tuple(gate)
        name = str(gate[0])
        target = [int(q) for q in gate[1]]
        ctrl = [int(q) for q in gate[2]]
        rotation = bool(gate[4])
        values = []
        if rotation:
            values = [float(v) for v in gate[3]]
            if len(values) == 1:
                values = values[0]
        size = len(gate)
        dagger = bool(gate[5]) if size > 5 else False
        states = gate[6] if size > 6 and gate[6] is not None else ""
        out.append(Instruction(name, target, ctrl, Parameter("", values), rotation, dagger, states))
    return Circuit(num_qubits, out)


def bind_floats(circuit, values):
    circuit.tensor, circuit.tensor_bound = None, False
    it = iter(values)
    for gate in circuit.gates:
        if gate.rotation:
            value = next(it, None)
            if value is None:
                break
            gate.param.values = float(value)


def bind_lists(circuit, lists):
    circuit.tensor, circuit.tensor_bound = None, False
    it = iter(lists)
    for gate in circuit.gates:
        if gate.rotation:
            values = next(it, None)
            if values is None:
                break
            gate.param.values = [float(v) for v in values]


def bind_tensor(circuit, tensor):
    circuit.tensor, circuit.tensor_bound = tensor, True


def infer_batch_size(circuit):
    first = largest = 0
    for gate in circuit.gates:
        if gate.rotation:
            arity = ARITY.get(gate.name, 0)
            if arity:
                first = first or arity
                largest = max(largest, arity)
    if not largest:
        return 0
    if circuit.tensor_bound:
        shape = circuit.tensor.shape
        if len(shape) < 2:
            return 0
        if len(shape) == 3:
            return shape[1]
        second = shape[1]
        return second // largest if second > largest and second % largest == 0 else 0
    for gate in circuit.gates:
        if gate.rotation:
            values = gate.param.values
            if not isinstance(values, list):
                return 0
            n = len(values)
            return n // first if n > first and n % first == 0 else 0
    return 0


def count_parameters(circuit):
    total = 0
    for gate in circuit.gates:
        if gate.rotation:
            total += ARITY.get(gate.name, 0)
    return total


def count_gate(circuit, name):
    count = 0
    for gate in circuit.gates:
        if gate.name == name:
            count += 1
    return count


def read_gates(circuit):
    return list(circuit.gates)


def read_loop(circuit):
    """What a simulator does every step: each gate's name, qubits and value."""
    for gate in circuit.gates:
        gate.name, list(gate.target), gate.param.value
