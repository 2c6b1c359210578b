"""Every entry point of the package, found in the modules themselves, and a call of each whose
arguments run Python hooks that call the same entry point again (tests/test_recursion.py).

    python recursion_child.py STACK LIMIT [ENTRY...]

runs each ENTRY (every entry point when none is named; also one of `variants`) on a thread of
STACK bytes (0: the main thread) under recursion limit LIMIT, and prints one line per entry
point: its name, then what ended the recursion."""

import collections.abc
import inspect
import re
import sys
import threading
import types

import circuitcore
import circuitcore._interchange
import circuitcore.types as ct

MODULES = [ct, circuitcore._interchange]
hooks_ran = 0


class Hook(list):
    """An argument whose conversion hooks call `again`: an __index__, __float__, __bool__,
    __complex__, a sequence's __len__ and __getitem__, __iter__, __fspath__, __buffer__ and
    pybind11's conduit. Only the first hook to run recurses; once that failed, every later
    one fails the same way. A caller that tries several hooks of one argument (open() tries
    __fspath__, then __index__) would otherwise branch at every level."""

    def __init__(self, again):
        super().__init__()
        self.again, self.ran, self.failure = again, False, None

    def _run(self, result):
        global hooks_ran
        hooks_ran += 1
        if self.failure is not None:
            raise RecursionError(*self.failure.args)
        if not self.ran:
            self.ran = True
            try:
                self.again()
            except RecursionError as error:
                self.failure = error
                raise
        return result

    def __index__(self):
        return self._run(0)

    def __float__(self):
        return self._run(0.0)

    def __complex__(self):
        return self._run(0j)

    def __bool__(self):
        return self._run(True)

    def __len__(self):
        return self._run(1)

    def __getitem__(self, index):
        return self._run(0)

    def __iter__(self):
        return self._run(iter(()))

    def __fspath__(self):
        return self._run("no-such-file")

    def __buffer__(self, flags):
        return self._run(memoryview(b""))

    def _pybind11_conduit_v1_(self, *args):
        return self._run(None)


class HookMapping(collections.abc.Mapping):
    def __init__(self, again):
        self.hook = Hook(again)

    def __getitem__(self, key):
        return self.hook[key]

    def __iter__(self):
        return iter(self.hook)

    def __len__(self):
        return len(self.hook)


circuit = ct.gates_to_circuit_data([("RX", [0], [], [0.5], True)], 1)
plan = circuitcore.parameter_plan(circuit)
INSTANCES = {ct.CircuitData: circuit, ct.CircuitInstruction: circuit.gates[0],
             ct.Parameter: circuit.gates[0].param, ct.ParameterVector: circuit.parameters,
             circuitcore.ParameterPlan: plan}


def argument(annotation, again):
    """What a parameter of this type gets: a real circuit where only a circuit is accepted,
    else an object whose hooks recurse."""
    if "CircuitData" in annotation:
        return circuit
    if "Mapping" in annotation:
        return HookMapping(again)
    if annotation.startswith("dict"):
        return {name: Hook(again) for name, _ in circuitcore._interchange.COLUMNS}
    return Hook(again)


def rendered_parameters(function):
    """The parameter types of pybind11's rendered signature (the first overload's)."""
    doc = function.__doc__
    line = re.search(r"^(?:1\. )?\w+\((.*)\) ->", doc.split("Overloaded function.")[-1], re.M)
    depth, current, found = 0, "", []
    for char in line.group(1) + ",":
        depth += char in "[(" or -(char in "])")
        if char == "," and depth == 0:
            found.append(current.split(":", 1)[1].strip())
            current = ""
        else:
            current += char
    return found


def entry_points():
    """name -> (callable, the types of its parameters, the instance it is called on or None)."""
    found = {}
    for module in MODULES:
        for name, value in vars(module).items():
            if isinstance(value, types.BuiltinFunctionType):
                found[f"{module.__name__}.{name}"] = (value, rendered_parameters(value), None)
            elif isinstance(value, type) and value.__module__ == module.__name__:
                for attribute, member in vars(value).items():
                    # CPython's slots take no argument they convert; the conduit is pybind11's.
                    if attribute.startswith("__") or attribute == "_pybind11_conduit_v1_":
                        continue
                    where = f"{module.__name__}.{name}.{attribute}"
                    if isinstance(member, property):
                        found[where + ".__set__"] = (member.__set__, ["value"], INSTANCES[value])
                    else:
                        method = getattr(value, attribute)
                        found[where] = (method, rendered_parameters(method)[1:], INSTANCES[value])
    for name in circuitcore.__all__:
        value = getattr(circuitcore, name)
        if isinstance(value, types.FunctionType):
            annotations = [str(p.annotation) for p in inspect.signature(value).parameters.values()]
            found[f"circuitcore.{name}"] = (value, annotations, None)
        elif isinstance(value, types.BuiltinFunctionType):
            assert any(value is vars(module).get(name) for module in MODULES), name
    return found


def variants():
    """Calls beside the entry points' own, for the stack tests and the faults they were."""
    gate = circuit.gates[0]
    return {
        "a hook in a gate": (
            lambda hook: ct.gates_to_circuit_data([("H", [hook], [], None, False)], 1), ["hook"], None),
        # The routes to one setter, the hook an element of the list.
        "setattr": (lambda hook: setattr(gate, "target", [hook]), ["hook"], None),
        "object.__setattr__": (
            lambda hook: object.__setattr__(gate, "target", [hook]), ["hook"], None),
        "the property's __set__": (
            lambda hook: ct.CircuitInstruction.target.__set__(gate, [hook]), ["hook"], None),
        "to_columns of a conduit": (circuitcore.to_columns, ["hook"], None),
        # Where a plan's bind reads a mapping, and where the one-call bind reads one.
        "a plan binding a mapping": (lambda mapping: plan.bind(circuit, mapping), ["Mapping"], None),
        "bind of a mapping": (lambda mapping: circuitcore.bind(circuit, mapping), ["Mapping"], None),
        "save of a conduit": (lambda hook: circuitcore.save(hook, "unwritten"), ["hook"], None),
    }


def call(entry):
    function, parameters, instance = entry

    def again():
        call(entry)

    arguments = [argument(annotation, again) for annotation in parameters]
    return function(*arguments) if instance is None else function(instance, *arguments)


def outcome(entry):
    global hooks_ran
    hooks_ran = 0
    try:
        call(entry)
    except RecursionError as error:
        return f"RecursionError: {error}"
    except Exception as error:
        if hooks_ran:
            return f"{type(error).__name__} after {hooks_ran} hooks: {error}"
    if hooks_ran:
        return f"returned after {hooks_ran} hooks"
    return "no hook ran"


def main():
    stack, limit, wanted = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    sys.setrecursionlimit(limit)
    entries = entry_points() | variants()

    def run():
        for name in wanted or entries:
            print(name, "->", outcome(entries[name]), flush=True)

    if stack:
        threading.stack_size(stack)
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
    else:
        run()
    # The module still works, and the circuit the hooks wrote to is whole.
    circuit.bind_parameters_cpp([0.25])
    print("after:", ct.count_gate_cpp(circuit, "RX"), circuit.gates[0].param.value)


if __name__ == "__main__":
    main()
