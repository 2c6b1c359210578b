/*
 * Checks a gate's values and qubits and appends numbers and operands to the text being written; a
 * failed check ends in refuse, which throws with the gate's index and name. check_values has to
 * run before append_real, which does not test for infinities or NaN itself. append_qubits checks
 * small gates while it writes them, so a throw can leave a partial line in `out`, which the caller
 * must then discard.
 */
#include "core/openqasm/write_common.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include "core/user_text.h"

namespace circuitcore::qasm2 {

namespace {

// `digits` as a real: with a '.' before any exponent.
std::string_view with_point(std::string_view digits, char* buffer) {
    // The result views either `digits` or `buffer`, so both must outlive it, and `buffer` needs
    // room for two more characters than `digits`.
    if (digits.find('.') != std::string_view::npos) return digits;
    // Without an exponent the search gives npos, and the minimum turns it into the end: `100`
    // becomes `100.0`, and `1e+20` becomes `1.0e+20`.
    const std::size_t exponent = std::min(digits.find('e'), digits.size());
    char* out =
        std::copy(digits.begin(), digits.begin() + static_cast<std::ptrdiff_t>(exponent), buffer);
    *out++ = '.';
    *out++ = '0';
    out = std::copy(digits.begin() + static_cast<std::ptrdiff_t>(exponent), digits.end(), out);
    return {buffer, static_cast<std::size_t>(out - buffer)};
}

// Gates up to this many qubits compare each qubit with the earlier ones, the fastest check for
// the gates nearly all circuits hold; wider ones sort.
constexpr std::size_t kSmallGate = 8;

[[noreturn]] void refuse_qubit(std::size_t index, std::string_view name, std::uint32_t qubit,
                               std::uint32_t num_qubits) {
    // Works out the reason from the number alone, so it may be called only for a qubit known to be
    // bad: one in range is reported as a repeat.
    if (qubit >= num_qubits) {
        refuse(index, name,
               "qubit " + std::to_string(qubit) + " is past the circuit's " +
                   std::to_string(num_qubits) + " qubits");
    }
    refuse(index, name, "qubit " + std::to_string(qubit) + " is used twice");
}

// Refuses a wide gate's first qubit that is past the circuit or used before, the one the
// small gates' check in order finds, in n log n time.
void check_wide_gate(std::size_t index, std::string_view name,
                     std::span<const std::uint32_t> qubits, std::uint32_t num_qubits,
                     std::vector<std::pair<std::uint32_t, std::size_t>>& sorted) {
    // With 10 qubits and a gate on 4,1,4,2,1,12,3,5,6, the scan stops at position 5, the 12.
    // Sorting the five before it shows repeats at positions 2 and 4, so `first` ends as 2 and
    // qubit 4 is reported.
    std::size_t first = 0;
    while (first < qubits.size() && qubits[first] < num_qubits) ++first;
    sorted.clear();
    for (std::size_t i = 0; i < first; ++i) sorted.emplace_back(qubits[i], i);
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t k = 1; k < sorted.size(); ++k) {
        // Equal qubits sort by position, so the second of a pair is the later use, the one to
        // blame.
        if (sorted[k].first == sorted[k - 1].first) first = std::min(first, sorted[k].second);
    }
    if (first < qubits.size()) refuse_qubit(index, name, qubits[first], num_qubits);
}

}  // namespace

void refuse(std::size_t index, std::string_view name, const std::string& why) {
    throw ExportError("gate " + std::to_string(index) + " (" + quoted_text(name) + "): " + why);
}

// Only a value written without a '.' (an integer) has its scientific form compared.
void append_real(std::string& out, double value) {
    // The shortest form of a double takes at most 24 characters, so the conversions here cannot
    // run out of room and their error is not looked at.
    char shortest[40];
    const auto written = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
    const std::string_view digits(shortest, static_cast<std::size_t>(written - shortest));
    if (digits.find('.') != std::string_view::npos) {
        out += digits;
        return;
    }
    char fixed[48];
    char scientific_digits[40];
    char scientific[48];
    const auto end = std::to_chars(scientific_digits, scientific_digits + sizeof scientific_digits,
                                   value, std::chars_format::scientific)
                         .ptr;
    const std::string_view a = with_point(digits, fixed);
    const std::string_view b = with_point(
        {scientific_digits, static_cast<std::size_t>(end - scientific_digits)}, scientific);
    // The added `.0` can make the plain form the longer one: 120000 would be `120000.0`, 8
    // characters, so `1.2e+05`, 7 characters, is taken. On a tie the plain form stays.
    out += b.size() < a.size() ? b : a;
}

void append_uint(std::string& out, std::uint32_t value) {
    // The largest value, 4294967295, has 10 digits, so the conversion always fits.
    char buffer[12];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

void check_values(std::size_t index, const CircuitInstruction& gate, std::size_t num_params,
                  std::string_view qasm_name, std::string_view language) {
    const ParameterValues& values = gate.param.values;
    // Without parameters only the flag matters: values the gate may still hold are not looked at,
    // as the writer puts none in the text.
    if (num_params == 0) {
        if (gate.rotation) {
            refuse(
                index, gate.name,
                "the rotation flag is set, but " + quoted_text(qasm_name) + " takes no parameters");
        }
        return;
    }
    if (!gate.rotation) {
        refuse(index, gate.name,
               "the rotation flag is not set, but " + quoted_text(qasm_name) + " takes " +
                   std::to_string(num_params) + " parameters");
    }
    // A list of as many values as the gate takes is one set, even of one value.
    const std::size_t held = values.is_list() ? values.list().size() : 1;
    // Kept apart from the count check below for its message: three values are a batch for a gate
    // of one parameter, but one set for a gate of three.
    if (num_params == 1 && held != 1) {
        refuse(index, gate.name,
               "a batch of " + std::to_string(held) + " values: " + std::string(language) +
                   " holds one value per parameter");
    }
    if (held != num_params) {
        refuse(index, gate.name,
               std::to_string(held) + " values, but " + quoted_text(qasm_name) + " takes " +
                   std::to_string(num_params));
    }
    const std::span<const double> list = values.is_list() ? values.list() : values.single_as_span();
    for (const double value : list) {
        // These would be written as words such as `inf` or `nan`, not as digits.
        if (!std::isfinite(value)) {
            refuse(index, gate.name,
                   "the value " + std::to_string(value) + " has no " + std::string(language) +
                       " form");
        }
    }
}

void append_qubits(std::string& out, std::size_t index, const CircuitInstruction& gate,
                   std::uint32_t num_qubits, std::string_view register_name,
                   std::vector<std::uint32_t>& qubits,
                   std::vector<std::pair<std::uint32_t, std::size_t>>& sorted) {
    const std::string_view name = gate.name.view();
    // Controls and targets are joined in one list, so a qubit used as both is caught as a repeat.
    qubits.clear();
    qubits.insert(qubits.end(), gate.ctrl.begin(), gate.ctrl.end());
    qubits.insert(qubits.end(), gate.target.begin(), gate.target.end());
    const bool small = qubits.size() <= kSmallGate;
    // A wide gate is checked whole before any of it is written. Both ways blame the same qubit, so
    // the size limit affects only speed.
    if (!small) check_wide_gate(index, name, qubits, num_qubits, sorted);
    for (std::size_t i = 0; i < qubits.size(); ++i) {
        if (small) {
            // The range is tested before the repeats, so a qubit past the circuit is reported as
            // such at its first use.
            if (qubits[i] >= num_qubits) refuse_qubit(index, name, qubits[i], num_qubits);
            for (std::size_t j = 0; j < i; ++j) {
                if (qubits[j] == qubits[i]) refuse_qubit(index, name, qubits[i], num_qubits);
            }
        }
        // The leading space parts the operands from the gate's name or its closing parenthesis:
        // qubits 0 and 2 of register `q` give ` q[0],q[2]`.
        out += i == 0 ? ' ' : ',';
        out += register_name;
        out += '[';
        append_uint(out, qubits[i]);
        out += ']';
    }
}

}  // namespace circuitcore::qasm2
