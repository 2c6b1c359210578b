#pragma once

#include "core/compact_string.h"
#include "core/parameter_values.h"

namespace circuitcore {

struct Parameter {
    CompactString name;
    // One value, or a batch of values (one per batch element).
    ParameterValues values = 0.0;

    // Scalar view: the value, or the first batch element (0.0 for an empty batch).
    double get_value() const {
        if (!values.is_list()) {
            return values.single();
        }
        return values.list().empty() ? 0.0 : values.list().front();
    }
    void set_value(double value) { values = value; }
};

// Every record stored in `parameter`, itself first, that Python can hold a view of.
template <typename Visit>
void for_each_record_inside(const Parameter& parameter, Visit&& visit) {
    visit(parameter);
}

}  // namespace circuitcore
