/*
 * Finds overlapping spans by sorting them, limits the size of the input, and reads includes so
 * that errors without a position are raised again at the include's place in the text.
 */
#include "core/openqasm/statements.h"

#include <algorithm>

#include "core/openqasm/limits.h"
#include "core/openqasm/parse.h"

namespace circuitcore::qasm2 {

bool overlapping(std::vector<Span>& spans) {
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < spans.size(); ++i) {
        // Spans that only touch are apart: [0, 2) and [2, 3) compare 2 > 2.
        if (spans[i - 1].first + spans[i - 1].size > spans[i].first) return true;
    }
    return false;
}

void refuse_oversized(std::string_view text) {
    if (text.size() > kMaxInputBytes) {
        throw ParseError("the input is " + std::to_string(text.size()) +
                             " bytes: more than the input limit of " +
                             std::to_string(kMaxInputBytes) + " bytes",
                         {}, 0, 0);
    }
}

std::string read_include(const Lexer& lexer, IncludePath& include_path, const char* where,
                         const std::string& name, std::size_t used) {
    try {
        // `used` must not exceed the limit: the subtraction is unsigned and would wrap to a huge
        // budget.
        return include_path.read(name, kMaxInputBytes - used);
    } catch (const ParseError& error) {
        lexer.fail_at(where, error.what());
    } catch (const FileError& error) {
        lexer.fail_at(where, error.what());
    }
}

}  // namespace circuitcore::qasm2
