#include "core/expr/number.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace circuitcore::expr {

namespace {

// The power of ten of a literal's first nonzero digit, the exponent saturated: only its sign
// matters for a literal past a double's range, below 1e-323 or above 1e308.
std::int64_t leading_exponent(std::string_view literal) {
    constexpr std::int64_t kFar = std::int64_t{1} << 40;
    const std::size_t e = std::min(literal.find_first_of("eE"), literal.size());
    const std::string_view mantissa = literal.substr(0, e);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return 0;
    const auto lead = static_cast<std::int64_t>(point) - static_cast<std::int64_t>(first) -
                      (first < point ? 1 : 0);
    std::size_t at = e + 1;
    const bool negative = at < literal.size() && literal[at] == '-';
    if (at < literal.size() && (literal[at] == '-' || literal[at] == '+')) ++at;
    std::int64_t exponent = 0;
    for (; at < literal.size(); ++at) {
        exponent = std::min(exponent * 10 + (literal[at] - '0'), kFar);
    }
    return lead + (negative ? -exponent : exponent);
}

}  // namespace

double out_of_range(std::string_view literal) {
    // Too large is infinite, too small is zero, as any correctly rounding reader has it.
    return leading_exponent(literal) < 0 ? 0.0 : std::numeric_limits<double>::infinity();
}

}  // namespace circuitcore::expr
