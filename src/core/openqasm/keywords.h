#pragma once

// The words each version of OpenQASM gives a meaning of its own, and the shape of a name: the
// one rule the readers lex by and the writers check their names against.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace circuitcore::qasm2 {

enum class Version : std::uint8_t { Two, Three };

// Bytes of the name at the start of [p, end), 0 for none. OpenQASM 2: a lower- or upper-case
// ASCII letter, then letters, digits and '_' (the reader refuses an upper-case start but for
// U and CX). OpenQASM 3: also '_' first, and letters past ASCII as parameter names take them
// (expr::is_name_letter); names are compared byte for byte, never normalised.
std::size_t name_length(const char* p, const char* end, Version version);

// Whether `name` has the shape of a name a program declares: in OpenQASM 2, a lower-case
// letter first. Keywords have it too (is_keyword).
bool is_identifier(std::string_view name, Version version);

// Keywords, built-in gates, constants and functions of the version.
bool is_keyword(std::string_view word, Version version);

}  // namespace circuitcore::qasm2
