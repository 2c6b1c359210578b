#pragma once

// The one table of gate names: each name's number of rotation parameters. gate_arity
// (records.h) is its look-up at run time; other tables are checked against it at compile time.

#include <string_view>

namespace circuitcore {

struct ArityRow {
    std::string_view name;
    int arity;
};

inline constexpr ArityRow kArityTable[] = {
    {"RX", 1},  {"RY", 1},  {"RZ", 1},  {"U1", 1},  {"P", 1},       {"CRX", 1},
    {"CRY", 1}, {"CRZ", 1}, {"CP", 1},  {"CU1", 1}, {"ISINGZZ", 1}, {"IZZ", 1},
    {"RXX", 1}, {"RYY", 1}, {"RZZ", 1}, {"R", 2},   {"U2", 2},      {"CU2", 2},
    {"U3", 3},  {"U", 3},   {"CU3", 3}, {"CU", 4},
};

// A name's row in the table, for compile-time checks; 0 for a name not in it.
constexpr int arity_in_table(std::string_view name) {
    for (const ArityRow& row : kArityTable) {
        if (row.name == name) return row.arity;
    }
    return 0;
}

}  // namespace circuitcore
