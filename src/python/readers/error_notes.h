#pragma once

// PEP 678 notes that say where a conversion failed ("while converting gate 17 (item 3,
// values)"). The message itself stays as raised: callers match its text.

#include <string>

namespace circuitcore {

// Adds `note` to the Python error being raised. If adding it fails, the error stays as it was.
void add_note_to_raised_error(const char* note);

// For a catch block: raises the exception being handled, translated to its Python error as
// pybind11 would, with `note` added.
[[noreturn]] void rethrow_with_note(const std::string& note);

}  // namespace circuitcore
