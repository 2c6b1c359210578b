#pragma once

// Number literals as the grammar writes them: digits with an optional fraction and exponent
// (`1`, `1.5`, `.5`, `2.`, `1e-3`, `1.E3`).

#include <cstddef>
#include <string_view>

namespace circuitcore::expr {

struct NumberScan {
    std::size_t size = 0;  // 0: no number starts here
    bool real = false;     // a fraction or an exponent: not an integer
};

// The literal at the start of `text`. An exponent without digits is not part of it (`2e` is
// `2` then `e`).
NumberScan scan_number(std::string_view text);

// Whether an integer literal has a zero before other digits (`01`), which the grammar refuses.
inline bool has_leading_zero(std::string_view integer) {
    return integer.size() > 1 && integer[0] == '0';
}

// The value of a literal that scan_number took whole, correctly rounded: past a double's
// range it is infinite, below it zero.
double read_number(std::string_view literal);

}  // namespace circuitcore::expr
