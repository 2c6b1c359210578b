"""The package's import from a sub-interpreter (tests/packaging/test_import_checks.py):

    sub_interpreter_import.py ORDER GIL

imports the package in a sub-interpreter with a GIL of its own (GIL isolated) or the main one
(legacy), before the main interpreter does (ORDER "sub first") or after ("main first"); prints
what the sub-interpreter saw, then uses the package in the main one. It imports nothing of the
tests: which interpreter imports the package first is what it checks."""

import _interpreters
import sys

if sys.argv[1] == "main first":
    import circuitcore
interpreter = _interpreters.create(_interpreters.new_config(sys.argv[2]))
_interpreters.run_string(interpreter, '''
import sys
try:
    import circuitcore
except ImportError as error:
    print("ImportError:", error)
print("torch imported:", "torch" in sys.modules)
''')
_interpreters.destroy(interpreter)
import circuitcore  # noqa: E402
import circuitcore.types as t  # noqa: E402

c = t.gates_to_circuit_data([("RX", [0], [], [0.5], True)], 1)
print(len(circuitcore.to_gate_tuples(c)), c.gates[0].param.value)
