/*
 * Turns the Python value given to a bind into a strided table of doubles or floats with one column
 * per plan input. The BindValues constructor picks the route: a mapping is looked up name by name,
 * an array is read through its buffer, and what remains is read as a sequence of numbers. Doubles
 * and floats that lie aligned in an array are used in place, so the table points into memory that
 * the held buffer keeps alive; other routes fill the caller's vector, which must then outlive the
 * table unchanged. PlanNames supplies the names in plan order and the set of them for spotting
 * unknown keys.
 */
#include "bindings/convert/plan_values.h"

#include <pybind11/gil_safe_call_once.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "bindings/convert/readers.h"
#include "bindings/object_layer/results.h"
#include "core/user_text.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// A key for a message: a str quoted as every message quotes a text, anything else as its
// repr; either cut short.
std::string shown_key(PyObject* key) {
    // The text may be null without the key being at fault in any other way, so the failure only
    // moves on to the repr below.
    if (PyUnicode_Check(key)) {
        Py_ssize_t size = 0;
        if (const char* text = PyUnicode_AsUTF8AndSize(key, &size)) {
            return quoted_excerpt({text, static_cast<std::size_t>(size)});
        }
        PyErr_Clear();  // a lone surrogate: its repr shows it
    }
    const auto repr = py::reinterpret_steal<py::object>(PyObject_Repr(key));
    if (!repr) throw py::error_already_set();
    // A lone surrogate in the repr is shown escaped.
    const auto encoded = py::reinterpret_steal<py::object>(
        PyUnicode_AsEncodedString(repr.ptr(), "utf-8", "backslashreplace"));
    if (!encoded) throw py::error_already_set();
    const std::string_view shown(PyBytes_AS_STRING(encoded.ptr()),
                                 static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr())));
    if (shown.size() <= 60) return std::string(shown);
    // The cut steps back over UTF-8 continuation bytes so that no character is split. With a
    // three-byte character at bytes 58 to 60, byte 60 is a continuation byte, so the cut moves to
    // 58 and the whole character is dropped.
    std::size_t cut = 60;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    return std::string(shown.substr(0, cut)) + "...";
}

[[noreturn]] void missing(PyObject* name) {
    throw py::value_error("no value for " + shown_key(name) +
                          ": the mapping must hold every name of the plan (plan.names)");
}

// A value as float() takes it: an exact float read as it is, anything else asked for its
// __float__ or __index__.
double number_of(PyObject* value, PyObject* name) {
    if (PyFloat_CheckExact(value)) return PyFloat_AS_DOUBLE(value);
    const double number = PyFloat_AsDouble(value);
    // -1.0 is also a valid value, so only a pending Python error tells a failure apart. The note
    // names the parameter, and the error keeps its own type and message.
    if (number == -1.0 && PyErr_Occurred() != nullptr) {
        add_note_to_raised_error(("while reading the value of " + shown_key(name)).c_str());
        throw py::error_already_set();
    }
    return number;
}

// Whether a str is `name`, compared without running Python code: the same object, or an exact
// str of the same hash and text.
bool is_name(PyObject* key, PyObject* name) {
    // Both hashes are of exact strs, or the first test has already settled it, so no overridden
    // __hash__ or __eq__ can run and change the dict while it is being walked.
    return key == name || (PyUnicode_CheckExact(key) && PyObject_Hash(key) == PyObject_Hash(name) &&
                           PyUnicode_Compare(key, name) == 0);
}

// A dict of exactly the names, in the plan's order, holding exact floats and ints: its entries
// read in one pass, without a look-up and without running Python code. False, with nothing
// read that counts, for any other.
bool read_dict_in_order(PyObject* dict, PyObject* names, double* out) {
    // Equal sizes also keep the index of the loop within the tuple of names. As each key must then
    // match the name at its place, a full pass proves that there is neither a missing nor an
    // unknown name.
    if (PyDict_GET_SIZE(dict) != PyTuple_GET_SIZE(names)) return false;
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    for (Py_ssize_t i = 0; PyDict_Next(dict, &position, &key, &value); ++i) {
        // A dict with the right names in another order stops here. Entries already written to the
        // output do no harm, as the look-ups write every place again.
        if (!is_name(key, PyTuple_GET_ITEM(names, i))) return false;
        if (PyFloat_CheckExact(value)) {
            out[i] = PyFloat_AS_DOUBLE(value);
        } else if (PyLong_CheckExact(value)) {
            // An int too large for a double, such as 10**400, raises OverflowError here. It is
            // raised again on the slower route, where the note with the parameter's name is added.
            out[i] = PyLong_AsDouble(value);
            if (out[i] == -1.0 && PyErr_Occurred() != nullptr) {
                PyErr_Clear();  // the look-ups that follow raise it again
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// Every name's value, in the plan's order, then a check that the mapping holds no other key.
void read_mapping(PyObject* mapping, const ParameterPlan& plan, PlanNames& names, double* out) {
    // Only an exact dict is read through the dict functions. A subclass may define its own
    // __getitem__ or __missing__, which the general PyObject_GetItem respects.
    const bool dict = PyDict_CheckExact(mapping);
    const py::object& ordered = names.of(plan);
    if (dict && read_dict_in_order(mapping, ordered.ptr(), out)) return;
    const Py_ssize_t width = PyTuple_GET_SIZE(ordered.ptr());
    for (Py_ssize_t i = 0; i < width; ++i) {
        PyObject* name = PyTuple_GET_ITEM(ordered.ptr(), i);
        PyObject* value = nullptr;
        if (dict) {
            const int found = PyDict_GetItemRef(mapping, name, &value);
            if (found < 0) throw py::error_already_set();
            if (found == 0) missing(name);
        } else {
            value = PyObject_GetItem(mapping, name);
            if (value == nullptr) {
                // Just a KeyError means that the name is absent; anything else a mapping's
                // __getitem__ raises goes to the caller as it is.
                if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
                PyErr_Clear();
                missing(name);
            }
        }
        // Both look-ups give a new reference. It is held across the conversion, since a __float__
        // may remove the value from the mapping, and it is released even when the conversion
        // throws.
        const auto held = py::reinterpret_steal<py::object>(value);
        out[i] = number_of(value, name);
    }
    const Py_ssize_t size = PyObject_Size(mapping);
    if (size < 0) throw py::error_already_set();
    // Each name has been found by now, so an equal size leaves no room for another key: with 3
    // names and 4 entries the keys must be searched, with 3 entries they need not be. A mapping
    // that makes up values for absent keys may be smaller than the plan, and passes if all its
    // keys are names.
    if (size == width) return;
    // A snapshot of the keys: looking one up may run Python code that changes the mapping.
    const auto keys =
        py::reinterpret_steal<py::object>(dict ? PyDict_Keys(mapping) : PySequence_List(mapping));
    if (!keys) throw py::error_already_set();
    for (py::handle key : keys) {
        if (!names.has(plan, key.ptr())) {
            throw py::value_error(shown_key(key.ptr()) + " is not a name of the plan (plan.names)");
        }
    }
}

// A buffer's element format as struct writes it, in native byte order: its code, or 0.
char native_code(const char* format) {
    // In the buffer protocol a null format stands for unsigned bytes.
    if (format == nullptr) return 'B';
    // The prefixes '>' and '!' are left in place, so a big-endian format such as ">d" is still two
    // characters long and gives 0.
    if (*format == '@' || *format == '=' || *format == '<') ++format;
    // Exactly one character may remain: "<d" gives 'd', while "2d", a record format or an empty
    // one gives 0.
    return format[0] != '\0' && format[1] == '\0' ? format[0] : 0;
}

// One element of struct code `code` as a double; false for a code that is no number.
bool element_of(char code, const char* at, double& value) {
    // The argument only carries the element type. The bytes are copied rather than dereferenced,
    // because an element in a packed record may be unaligned.
    const auto read = [at]<typename T>(T) {
        T element;
        std::memcpy(&element, at, sizeof element);
        return static_cast<double>(element);
    };
    switch (code) {
        case 'd':
            value = read(double{});
            return true;
        case 'f':
            value = read(float{});
            return true;
        case 'e':
            // Half precision goes through Python's own unpacking; the 1 asks for little-endian
            // order.
            value = PyFloat_Unpack2(at, 1);
            return true;
        case 'b':
            value = read(static_cast<signed char>(0));
            return true;
        case 'B':
        case '?':
            value = read(static_cast<unsigned char>(0));
            return true;
        case 'h':
            value = read(short{});
            return true;
        case 'H':
            value = read(static_cast<unsigned short>(0));
            return true;
        case 'i':
            value = read(int{});
            return true;
        case 'I':
            value = read(0u);
            return true;
        case 'l':
            value = read(0l);
            return true;
        case 'L':
            value = read(0ul);
            return true;
        case 'q':
            value = read(0ll);
            return true;
        case 'Q':
            value = read(0ull);
            return true;
        case 'n':
            value = read(Py_ssize_t{});
            return true;
        case 'N':
            value = read(std::size_t{});
            return true;
        default:
            return false;
    }
}

}  // namespace

const py::object& PlanNames::of(const ParameterPlan& plan) {
    // Once made, the tuple is returned whatever plan is passed, so one PlanNames must stay with
    // one plan.
    if (names_) return names_;
    const std::size_t count = plan.num_inputs();
    auto made = py::reinterpret_steal<py::object>(PyTuple_New(static_cast<Py_ssize_t>(count)));
    if (!made) throw py::error_already_set();
    for (std::size_t i = 0; i < count; ++i) {
        // The lexer of names took only valid UTF-8. A str keeps its hash once a look-up in a
        // mapping takes it.
        PyObject* text = str_of_valid_utf8(plan.name(i));
        if (text == nullptr) throw py::error_already_set();
        // The tuple takes over the reference to the str. If a later name fails, the tuple releases
        // those already placed.
        PyTuple_SET_ITEM(made.ptr(), static_cast<Py_ssize_t>(i), text);
    }
    // Stored only when complete, so a failure part way leaves the member null and the next call
    // starts afresh.
    names_ = std::move(made);
    return names_;
}

bool PlanNames::has(const ParameterPlan& plan, PyObject* key) {
    if (!places_) {
        PyObject* const ordered = of(plan).ptr();
        py::dict made;
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(ordered); ++i) {
            made[PyTuple_GET_ITEM(ordered, i)] = i;
        }
        places_ = std::move(made);
    }
    // The look-up hashes and compares the key, which may run Python code when the key is not a
    // plain str; an error raised there is passed on.
    const int found = PyDict_Contains(places_.ptr(), key);
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

bool is_mapping(PyObject* values) {
    if (PyDict_Check(values)) return true;
    // The class is imported once and kept for the process without a destructor that would touch
    // Python at exit.
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> mapping;
    const py::object& type = mapping
                                 .call_once_and_store_result([] {
                                     return py::module_::import("collections.abc").attr("Mapping");
                                 })
                                 .get_stored();
    // An instance check against an abstract base class can run Python code, and so can fail.
    const int is = PyObject_IsInstance(values, type.ptr());
    if (is < 0) throw py::error_already_set();
    return is == 1;
}

// For a width of 3, five values in one dimension give "expected 3 values, one per name of the plan
// (plan.names), not 5"; a table of 4 rows and 2 columns is reported as (4, 2) against (sets, 3).
std::string shape_problem(std::size_t width, std::size_t dimensions, std::size_t rows,
                          std::size_t columns) {
    const std::string plan = "one per name of the plan (plan.names)";
    if (dimensions == 1) {
        return "expected " + std::to_string(width) + " values, " + plan + ", not " +
               std::to_string(columns);
    }
    if (dimensions == 2) {
        return "expected a table of shape (sets, " + std::to_string(width) + "), a column " + plan +
               ", not (" + std::to_string(rows) + ", " + std::to_string(columns) + ")";
    }
    return "values must be 1-D (one set of " + std::to_string(width) + ") or 2-D (sets, " +
           std::to_string(width) + "), not " + std::to_string(dimensions) + "-D";
}

BindValues::BindValues(PyObject* values, const ParameterPlan& plan, PlanNames& names,
                       std::vector<double>& buffer) {
    const std::size_t width = plan.num_inputs();
    // The fields are the data, the step between rows, the step between columns and the number of
    // rows, with steps counted in elements. One set needs no row step.
    doubles = {buffer.data(), 0, 1, 1};
    // An object with a buffer is not asked whether it is a mapping, so arrays skip the instance
    // check.
    if (PyDict_CheckExact(values) || (!PyObject_CheckBuffer(values) && is_mapping(values))) {
        buffer.resize(width);
        read_mapping(values, plan, names, buffer.data());
        // The resize may have moved the vector's storage, so the pointer taken at the start has to
        // be renewed.
        doubles.data = buffer.data();
        return;
    }
    // Bytes and bytearrays would otherwise pass as buffers of small integers, and a set has no
    // order to match with the plan's names.
    if (PyUnicode_Check(values) || PyBytes_Check(values) || PyByteArray_Check(values) ||
        PyAnySet_Check(values)) {
        throw py::type_error(std::string("values must be a mapping of names to numbers, or "
                                         "numbers in the order of plan.names, not ") +
                             Py_TYPE(values)->tp_name);
    }
    if (PyObject_CheckBuffer(values) && read_buffer(values, width, buffer)) return;
    Py_ssize_t failed_at = -1;
    if (!read_numbers(values, true, buffer, failed_at)) {
        // The index stays -1 when the value as a whole could not be read as a list, which gets the
        // more general message below.
        if (failed_at >= 0) {
            throw py::type_error("values[" + std::to_string(failed_at) +
                                 "] is not a number; a 2-D array must hold numbers");
        }
        throw py::type_error(std::string("values must be a mapping of names to numbers, a "
                                         "sequence of numbers, an array or a tensor, not ") +
                             Py_TYPE(values)->tp_name);
    }
    if (buffer.size() != width) throw py::value_error(shape_problem(width, 1, 0, buffer.size()));
    doubles.data = buffer.data();
}

bool BindValues::read_buffer(PyObject* values, std::size_t width, std::vector<double>& buffer) {
    Py_buffer& view = held_.view;
    if (PyObject_GetBuffer(values, &view, PyBUF_RECORDS_RO) != 0) {
        PyErr_Clear();  // read as a sequence instead
        return false;
    }
    // Set only after the buffer was obtained, so that the release matches a successful request.
    // From here on a throw also gives the buffer back, through the member's destructor.
    held_.holding = true;
    const std::string_view format = view.format != nullptr ? view.format : "B";
    // One byte-order prefix is skipped: in "<Zd" the first other character is at 1, in "Zd" at 0,
    // and both then start with 'Z'.
    if (format.substr(format.find_first_not_of("@=<>!") == 1 ? 1 : 0).starts_with('Z')) {
        // Read as a sequence, each element's float() would drop its imaginary part.
        throw py::value_error("the array must hold real numbers, not complex ones");
    }
    const char code = native_code(view.format);
    double probe = 0.0;
    const char zero[16] = {};
    // Reading one element of zeros tells whether the code is known before any real element is
    // read, so the copying loop can ignore the result of element_of. The size limit matches the
    // zero block.
    if (code == 0 || view.itemsize > 16 || !element_of(code, zero, probe) ||
        (view.ndim > 0 && view.shape == nullptr)) {
        // Given back before the fallback, which reads the same object as a sequence and has no use
        // for the view.
        held_.release();
        return false;
    }
    const auto dimensions = static_cast<std::size_t>(view.ndim);
    const std::size_t rows = dimensions == 2 ? static_cast<std::size_t>(view.shape[0]) : 1;
    const std::size_t columns =
        dimensions == 0 ? 0 : static_cast<std::size_t>(view.shape[dimensions - 1]);
    // A 0-D array has no column count and is refused by its dimensions. A table of no rows passes
    // as long as its column count fits the plan.
    if ((dimensions != 1 && dimensions != 2) || columns != width) {
        throw py::value_error(shape_problem(width, dimensions, rows, columns));
    }
    batch = dimensions == 2;
    // An exporter may leave out the strides of a C-contiguous buffer, as ctypes does.
    const Py_ssize_t column_stride =
        view.strides != nullptr ? view.strides[dimensions - 1] : view.itemsize;
    // Strides are in bytes. Without them rows follow one another directly: 3 columns of 8-byte
    // elements make a row stride of 24.
    const Py_ssize_t row_stride = dimensions != 2           ? 0
                                  : view.strides != nullptr ? view.strides[0]
                                                            : view.shape[1] * view.itemsize;
    const auto* data = static_cast<const char*>(view.buf);
    // Use in place needs strides that are whole numbers of elements. Doubles in records of 12
    // bytes have a stride of 12, which 8 does not divide, so they are copied instead.
    const auto aligned = [&](std::size_t size) {
        return static_cast<std::size_t>(view.itemsize) == size &&
               reinterpret_cast<std::uintptr_t>(data) % size == 0 &&
               row_stride % static_cast<Py_ssize_t>(size) == 0 &&
               column_stride % static_cast<Py_ssize_t>(size) == 0;
    };
    const auto size = static_cast<Py_ssize_t>(view.itemsize);
    if (code == 'd' && aligned(sizeof(double))) {
        // Dividing turns byte strides into element strides; a reversed array with a stride of -8
        // gets -1.
        doubles = {reinterpret_cast<const double*>(data), row_stride / size, column_stride / size,
                   rows};
        return true;
    }
    if (code == 'f' && aligned(sizeof(float))) {
        single = true;
        floats = {reinterpret_cast<const float*>(data), row_stride / size, column_stride / size,
                  rows};
        return true;
    }
    buffer.resize(rows * columns);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            // The indices are made signed before multiplying, since a stride may be negative. The
            // copy is packed row by row: with 3 columns, row 1 column 2 lands at 1 * 3 + 2 = 5.
            element_of(code,
                       data + static_cast<Py_ssize_t>(r) * row_stride +
                           static_cast<Py_ssize_t>(c) * column_stride,
                       buffer[r * columns + c]);
        }
    }
    doubles = {buffer.data(), static_cast<std::ptrdiff_t>(columns), 1, rows};
    return true;
}

}  // namespace circuitcore
