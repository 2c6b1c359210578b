// The bench's floor: the same work as circuitcore's calls, written as plain CPython C-API code
// over the same 112-byte records (core/records.h, header only; nothing of the project is
// linked). It takes only what a simulator passes (exact tuples, lists, strs, ints, floats and
// bools) and raises TypeError for anything else, so it carries none of the module's fallbacks,
// notes or guards: what it costs is what the records and the interpreter cost.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>
#include <string_view>
#include <utility>

#include "core/records.h"

namespace {

using circuitcore::CircuitData;
using circuitcore::CircuitInstruction;
using circuitcore::CompactString;
using circuitcore::QubitList;

// The same allocation policy as the module's gate lists: a rebuilt large circuit reuses the
// spare block, so the floor does not pay fresh pages that the module does not.
circuitcore::spare_block::Slot spare;

// The record sits in place after the object header. tp_alloc hands out zeroed memory without
// running a constructor, so new_circuit constructs data and circuit_dealloc destroys it by hand.
struct Circuit {
    PyObject_HEAD
    CircuitData data;
};

// Null until PyInit__floor sets it. new_circuit allocates from it and circuit_of compares against
// it.
PyTypeObject* circuit_type = nullptr;

// The type is read before tp_free, as the object's memory is gone afterwards. An instance of a
// heap type owns a reference to its type, taken by tp_alloc, so that is dropped last.
void circuit_dealloc(PyObject* self) {
    reinterpret_cast<Circuit*>(self)->data.~CircuitData();
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// Returns null so that a method can raise and return in one statement.
PyObject* refuse(const char* what) {
    PyErr_SetString(PyExc_TypeError, what);
    return nullptr;
}

// A compact ASCII str holds one byte per character, so its length is also the byte count and its
// data can be viewed without encoding. On false no Python error is set; the caller raises one.
bool read_text(PyObject* source, CompactString& text) {
    if (!PyUnicode_CheckExact(source) || !PyUnicode_IS_COMPACT_ASCII(source)) {
        return false;
    }
    text = std::string_view(static_cast<const char*>(PyUnicode_DATA(source)),
                            static_cast<std::size_t>(PyUnicode_GET_LENGTH(source)));
    return true;
}

// Appends to qubits, so it counts on an empty list. After a false the items read so far stay
// there, and the caller drops the whole circuit.
bool read_qubits(PyObject* source, QubitList& qubits) {
    if (!PyList_CheckExact(source) && !PyTuple_CheckExact(source)) {
        return false;
    }
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(source);
    PyObject** items = PySequence_Fast_ITEMS(source);
    qubits.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyObject* item = items[i];
        // The exact check also refuses True and False, which are ints by subclass. The compact
        // check must come before PyUnstable_Long_CompactValue, which is defined for compact ints
        // only.
        if (!PyLong_CheckExact(item) ||
            !PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(item))) {
            return false;
        }
        const Py_ssize_t qubit = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(item));
        // Without the lower bound the cast below would wrap -1 to 4294967295.
        if (qubit < 0 || qubit > 0xFFFFFFFF) {
            return false;
        }
        qubits.push_back(static_cast<std::uint32_t>(qubit));
    }
    return true;
}

// True and False are singletons, so identity is enough; an int 1 or 0 is refused.
bool read_flag(PyObject* source, bool& flag) {
    flag = source == Py_True;
    return flag || source == Py_False;
}

bool read_number(PyObject* source, double& number) {
    if (PyFloat_CheckExact(source)) {
        number = PyFloat_AS_DOUBLE(source);
        return true;
    }
    if (!PyLong_CheckExact(source)) {
        return false;
    }
    number = PyLong_AsDouble(source);
    // -1.0 is both the value of the int -1 and the error return, so the error indicator decides.
    // An int too large for a double, such as 10**400, sets OverflowError; it is cleared so that
    // false leaves no error behind, as in the other readers.
    if (number == -1.0 && PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return false;
    }
    return true;
}

// One value is stored as a single float, any other count as a list.
bool read_values(PyObject* source, circuitcore::ParameterValues& values) {
    constexpr Py_ssize_t kMost = 16;
    if ((!PyList_CheckExact(source) && !PyTuple_CheckExact(source)) ||
        PySequence_Fast_GET_SIZE(source) > kMost) {
        return false;
    }
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(source);
    PyObject** items = PySequence_Fast_ITEMS(source);
    // The values are collected on the stack first, so a bad item leaves the target as it was. The
    // size check above keeps the loop within the array.
    double read[kMost];
    for (Py_ssize_t i = 0; i < size; ++i) {
        if (!read_number(items[i], read[i])) {
            return false;
        }
    }
    if (size == 1) {
        values = read[0];
    } else {
        values.assign_list({read, static_cast<std::size_t>(size)});
    }
    return true;
}

// The layout is (name, target, ctrl, values, rotation[, dagger[, control_states]]); items past the
// seventh are ignored. On false the gate may be partly filled.
bool read_gate(PyObject* element, CircuitInstruction& gate) {
    if (!PyTuple_CheckExact(element) || PyTuple_GET_SIZE(element) < 5) {
        return false;
    }
    const Py_ssize_t size = PyTuple_GET_SIZE(element);
    PyObject* const* items = &PyTuple_GET_ITEM(element, 0);
    // Item 4 is read before item 3, as the values are looked at for rotation gates alone. The size
    // tests come before the optional items: a tuple of 5 stops short of items[5], and one of 6
    // reads the dagger but not items[6].
    return read_text(items[0], gate.name) && read_qubits(items[1], gate.target) &&
           read_qubits(items[2], gate.ctrl) && read_flag(items[4], gate.rotation) &&
           (!gate.rotation || read_values(items[3], gate.param.values)) &&
           (size <= 5 || read_flag(items[5], gate.dagger)) &&
           (size <= 6 || items[6] == Py_None || read_text(items[6], gate.control_states));
}

PyObject* new_circuit() {
    PyObject* made = circuit_type->tp_alloc(circuit_type, 0);
    if (made != nullptr) {
        // This must happen before the object can be released, since circuit_dealloc runs the
        // destructor unconditionally.
        new (&reinterpret_cast<Circuit*>(made)->data) CircuitData();
    }
    return made;
}

// Flattened: the readers see that a record just made has empty fields.
[[gnu::flatten]] PyObject* floor_gates_to_circuit_data(PyObject*, PyObject* const* args, Py_ssize_t count) {
    if (count != 2 || !PyList_CheckExact(args[0])) {
        return refuse("gates_to_circuit_data(gates: list, num_qubits: int)");
    }
    const long num_qubits = PyLong_AsLong(args[1]);
    // -1 is also a valid result of PyLong_AsLong, so the error indicator tells the two apart.
    if (num_qubits == -1 && PyErr_Occurred() != nullptr) {
        return nullptr;
    }
    PyObject* made = new_circuit();
    if (made == nullptr) {
        return nullptr;
    }
    CircuitData& circuit = reinterpret_cast<Circuit*>(made)->data;
    circuit.num_qubits = static_cast<std::uint32_t>(num_qubits);
    // Taken after num_qubits is converted, as an __index__ run there could change the list. The
    // readers run no Python code, so the size and the item pointer hold through the loop.
    const Py_ssize_t size = PyList_GET_SIZE(args[0]);
    PyObject** elements = PySequence_Fast_ITEMS(args[0]);
    try {
        circuit.gates.reserve(static_cast<std::size_t>(size));
        for (Py_ssize_t i = 0; i < size; ++i) {
            // The record is made in place, so a refused element leaves a partly read gate;
            // releasing the circuit destroys it with the gates before it.
            if (!read_gate(elements[i], circuit.gates.emplace_back())) {
                Py_DECREF(made);
                return refuse("the floor takes exact gate tuples only");
            }
        }
    } catch (const std::bad_alloc&) {
        // A C++ exception must not pass through the interpreter's C frames, so it becomes a
        // MemoryError here.
        Py_DECREF(made);
        return PyErr_NoMemory();
    }
    return made;
}

// The pointer is borrowed and lasts as long as the object does. Null means that the TypeError is
// already set.
CircuitData* circuit_of(PyObject* object) {
    if (!Py_IS_TYPE(object, circuit_type)) {
        refuse("not a floor circuit");
        return nullptr;
    }
    return &reinterpret_cast<Circuit*>(object)->data;
}

PyObject* floor_bind_floats(PyObject*, PyObject* const* args, Py_ssize_t count) {
    CircuitData* circuit = count == 2 ? circuit_of(args[0]) : nullptr;
    if (circuit == nullptr) {
        // With two arguments circuit_of has already raised; with another count nothing has, so the
        // usage message is raised here.
        return count == 2 ? nullptr : refuse("bind_floats(circuit, values: list)");
    }
    if (!PyList_CheckExact(args[1])) {
        return refuse("values must be a list");
    }
    const Py_ssize_t size = PyList_GET_SIZE(args[1]);
    PyObject** items = PySequence_Fast_ITEMS(args[1]);
    // All values are read before any gate changes, as a failed bind must change nothing.
    for (Py_ssize_t i = 0; i < size; ++i) {
        if (!PyFloat_CheckExact(items[i])) {
            return refuse("values must be floats");
        }
    }
    // Keeps the old tensor until the function returns, so its release comes after the fields and
    // gates have their new state.
    const circuitcore::ForeignReference released = std::exchange(circuit->param_tensor, {});
    circuit->tensor_bound = false;
    circuit->tensor_ptr = 0;
    circuit->tensor_shape.clear();
    Py_ssize_t next = 0;
    for (CircuitInstruction& gate : circuit->gates) {
        if (next == size) {
            break;
        }
        // One value goes to each rotation gate reached, whatever its arity. With rotations at
        // gates 0 and 2 and values [0.1, 0.2], gate 0 gets 0.1, gate 2 gets 0.2 and gate 1 is
        // untouched. Gates left when the values run out keep what they had.
        if (gate.rotation) {
            gate.param.values = PyFloat_AS_DOUBLE(items[next++]);
        }
    }
    Py_RETURN_NONE;
}

// Gate names and their rotation parameters: the module's table, checked to agree by the bench.
constexpr struct {
    std::string_view name;
    // No row holds 0, which leaves 0 free to mean a name that is not listed.
    int arity;
} kArities[] = {
    {"RX", 1},  {"RY", 1},  {"RZ", 1},  {"U1", 1},  {"P", 1},       {"CRX", 1},
    {"CRY", 1}, {"CRZ", 1}, {"CP", 1},  {"CU1", 1}, {"ISINGZZ", 1}, {"IZZ", 1},
    {"RXX", 1}, {"RYY", 1}, {"RZZ", 1}, {"R", 2},   {"U2", 2},      {"CU2", 2},
    {"U3", 3},  {"U", 3},   {"CU3", 3}, {"CU", 4},
};

// The names in 64 buckets by a multiplicative hash of (inline word, size) that parts them all,
// found at import: a look-up is a multiply and a compare.
struct ArityTable {
    std::uint64_t multiplier = 0;
    // 0 marks a free bucket; a listed name's key is never 0, because its size is part of it.
    std::uint64_t keys[64] = {};
    int arities[64] = {};

    // The size goes into bits 56 to 63, so RX contributes 2 << 56. That is why arity turns away
    // sizes above 7 before making a key.
    static std::uint64_t key(std::uint64_t word, std::size_t size) { return word | size << 56; }
    // The product wraps at 64 bits and its top 6 bits are kept, so the result is 0 to 63 and
    // always within the arrays.
    std::size_t bucket(std::uint64_t key) const { return (key * multiplier) >> 58; }

    void build() {
        // Tries multipliers until one gives every row its own bucket; the sequence is fixed, so
        // each import finds the same one. The loop has no other exit: a name listed twice in
        // kArities, or more than 64 names, would keep it running for ever. The | 1 keeps the
        // multiplier odd, so different keys give different products.
        for (multiplier = 0x9E3779B97F4A7C15ull;; multiplier = (multiplier * 6364136223846793005ull + 1442695040888963407ull) | 1) {
            bool apart = true;
            std::fill(std::begin(keys), std::end(keys), 0);
            for (const auto& row : kArities) {
                const std::uint64_t k = key(CompactString::word_of(row.name), row.name.size());
                apart = apart && keys[bucket(k)] == 0;
                keys[bucket(k)] = k;
                arities[bucket(k)] = row.arity;
            }
            if (apart) {
                return;
            }
        }
    }

    // 0 for a name not in the table; every name there is inline and at most 7 bytes.
    int arity(const CompactString& name) const {
        if (name.inline_size() > 7) {
            return 0;
        }
        const std::uint64_t k = key(name.inline_word(), name.inline_size());
        // The whole key is compared, as an unlisted name can fall into a used bucket.
        return keys[bucket(k)] == k ? arities[bucket(k)] : 0;
    }
};

ArityTable arity_table;

// A walk over a large circuit waits on memory: loads a few gates ahead keep more in flight.
void prefetch_ahead(const CircuitInstruction* gate) {
    // 12 records of 112 bytes are 1344 bytes. The sum is made on an integer because a pointer past
    // the array's end would be undefined; a prefetch of an invalid address does not fault, so the
    // last gates need no bounds check.
    constexpr std::uintptr_t kAhead = 12 * sizeof(CircuitInstruction);
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(gate) + kAhead));
}

PyObject* floor_count_parameters(PyObject*, PyObject* circuit_object) {
    const CircuitData* circuit = circuit_of(circuit_object);
    if (circuit == nullptr) {
        return nullptr;
    }
    long total = 0;
    for (const CircuitInstruction& gate : circuit->gates) {
        prefetch_ahead(&gate);
        // The flag decides before the name does: rotation gates RX and U3 with a plain H give 1 +
        // 3 + 0 = 4. A rotation gate with an unlisted name adds 0.
        if (gate.rotation) {
            total += arity_table.arity(gate.name);
        }
    }
    return PyLong_FromLong(total);
}

PyObject* floor_count_gate(PyObject*, PyObject* const* args, Py_ssize_t count) {
    const CircuitData* circuit = count == 2 ? circuit_of(args[0]) : nullptr;
    if (circuit == nullptr) {
        return count == 2 ? nullptr : refuse("count_gate(circuit, name: str)");
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_Check(args[1]) ? PyUnicode_AsUTF8AndSize(args[1], &size) : nullptr;
    if (text == nullptr) {
        // A str that cannot be encoded, such as one with a lone surrogate, has set its own error;
        // an argument that is no str has set none.
        return PyErr_Occurred() != nullptr ? nullptr : refuse("name must be a str");
    }
    const std::string_view name(text, static_cast<std::size_t>(size));
    long found = 0;
    if (name.size() > 8) {
        for (const CircuitInstruction& gate : circuit->gates) {
            found += gate.name.view() == name;
        }
    } else {
        const std::uint64_t wanted = CompactString::word_of(name);
        for (const CircuitInstruction& gate : circuit->gates) {
            prefetch_ahead(&gate);
            // The single & evaluates both comparisons and adds 0 or 1, which spares a branch per
            // gate.
            found += (gate.name.inline_size() == name.size()) & (gate.name.inline_word() == wanted);
        }
    }
    return PyLong_FromLong(found);
}

PyObject* floor_num_gates(PyObject*, PyObject* circuit_object) {
    const CircuitData* circuit = circuit_of(circuit_object);
    return circuit == nullptr ? nullptr : PyLong_FromSize_t(circuit->gates.size());
}

// The cast goes through void (*)() to keep compilers from warning about mismatched function types.
// The entry must carry METH_FASTCALL, by which the interpreter picks the real signature.
PyCFunction fastcall(PyObject* (*function)(PyObject*, PyObject* const*, Py_ssize_t)) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyMethodDef methods[] = {
    {"gates_to_circuit_data", fastcall(floor_gates_to_circuit_data),
     METH_FASTCALL, nullptr},
    {"bind_floats", fastcall(floor_bind_floats), METH_FASTCALL, nullptr},
    {"count_parameters", floor_count_parameters, METH_O, nullptr},
    {"count_gate", fastcall(floor_count_gate), METH_FASTCALL, nullptr},
    {"num_gates", floor_num_gates, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot circuit_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(circuit_dealloc)},
    {0, nullptr},
};

// The basic size covers the record, so tp_alloc makes room for it. Without the GC flag the type
// needs no traverse function.
PyType_Spec circuit_spec = {"_floor.Circuit", sizeof(Circuit), 0, Py_TPFLAGS_DEFAULT,
                            circuit_slots};

// The -1 says that the module keeps its state in globals, here circuit_type, arity_table and
// spare.
PyModuleDef module = {PyModuleDef_HEAD_INIT, "_floor", nullptr, -1, methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// The slot, the table and the type are ready before the module exists, so no method can run
// without them.
PyMODINIT_FUNC PyInit__floor() {
    circuitcore::spare_block::install(spare);
    arity_table.build();
    circuit_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&circuit_spec));
    if (circuit_type == nullptr) {
        return nullptr;
    }
    return PyModule_Create(&module);
}
