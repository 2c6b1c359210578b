#pragma once

// A parameter name's text read as the expressions it holds: one per value, separated by
// commas outside parentheses (`θ[0], 0, pi/2`), in the grammar of builder.h with `**` as well
// as `^` for power. An input's name is letters, digits and `_`, not starting with a digit
// (letters: ASCII ones and those of other scripts, see is_name_letter), with an optional index
// `[integer]` right after it, of at most 2^63 - 1; the index is part of the name: `θ[3]` is
// one input. Blanks may stand between pieces.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/expr/builder.h"
#include "core/expr/program.h"

namespace circuitcore::expr {

class NameTextError : public std::invalid_argument {
public:
    NameTextError(std::size_t column, const std::string& message);
    std::size_t column;  // in characters, from 1
};

// The column of byte `offset` of `text`, in characters from 1.
std::size_t column_of(std::string_view text, std::size_t offset);

// Whether a code point past ASCII counts as a letter of a name: any from U+00C0 on, and ª µ º,
// but × and ÷ and the blocks of punctuation and symbols, U+2000 to U+2BFF (arrows, operators,
// sub- and superscripts) and U+3000 to U+303F, and U+FEFF.
bool is_name_letter(std::uint32_t code);

// Numbers the inputs that expressions name.
class InputNames {
public:
    // The number of the input `name` (a view into the text, at byte `offset`); may throw.
    virtual std::uint32_t input_of(std::string_view name, std::size_t offset) = 0;

protected:
    ~InputNames() = default;
};

// Whether `text` is one input's name, and nothing else: not `pi`, a function or a number.
bool is_input_name(std::string_view text);

// Appends the programs of `text`'s expressions to `ops`, and where each one ends in `ops` to
// `ends`; `builder` is scratch. Throws NameTextError for a text that is no such list.
void read_name_text(std::string_view text, InputNames& inputs, Builder& builder,
                    std::vector<ExprOp>& ops, std::vector<std::uint32_t>& ends);

}  // namespace circuitcore::expr
