#pragma once

// Reads OpenQASM 2 into a circuit: registers numbered into one qubit space, gate definitions
// expanded into the gates of gate_mapping.h, opaque gates kept by name.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"

namespace circuitcore::qasm2 {

struct ParseOptions {
    // measure, reset and if statements (and in OpenQASM 3 for, while, box and delay) are
    // dropped instead of refused.
    bool skip_non_unitary = false;
    // Folders an `include` other than qelib1.inc is looked up in; none: no file is read.
    std::vector<std::string> include_path;
};

// `line` and `column` count from 1, in `file` (empty for the text itself); 0 when the error has
// no position.
class ParseError : public std::runtime_error {
public:
    ParseError(const std::string& message, std::string file, std::size_t line, std::size_t column);
    std::string file;
    std::size_t line;
    std::size_t column;
};

// The file given to parse_file cannot be opened or read: `number` is the system's error number.
class FileError : public std::runtime_error {
public:
    FileError(const std::string& message, int number);
    int number;
};

CircuitData parse_text(std::string_view text, const ParseOptions& options);

// Reads the file at `path` (no more than kMaxInputBytes) and parses it.
CircuitData parse_file(const std::string& path, const ParseOptions& options);

// Reads OpenQASM 3: the subset docs/qasm3.md lists, with its `input`s as the circuit's
// parameters and the gates that use them holding their expressions in `param.name`.
CircuitData parse_qasm3_text(std::string_view text, const ParseOptions& options);
CircuitData parse_qasm3_file(const std::string& path, const ParseOptions& options);

// For tests: whether the readers take their byte-level fast paths for the commonest
// statements (fast_path.h). On unless a test turns it off; either way, the same circuits and
// the same errors.
void set_fast_path(bool enabled);
bool fast_path();

}  // namespace circuitcore::qasm2
