#pragma once

#include <cstdint>
#include <vector>

#include "core/compact_string.h"
#include "core/parameter.h"

namespace circuitcore {

struct ParameterVector {
    CompactString name;
    std::int32_t number = 0;
    // Views point into its buffer: only replace_viewed_elements may replace or resize it.
    std::vector<Parameter> paras;
};

}  // namespace circuitcore
