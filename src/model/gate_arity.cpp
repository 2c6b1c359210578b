#include "model/gate_arity.h"

#include <array>
#include <cstdint>

namespace circuitcore {

namespace {

struct ArityRow {
    std::string_view name;
    int arity;
};

// The only table of gate names.
constexpr std::array<ArityRow, 22> kArityTable{{
    {"RX", 1},  {"RY", 1},  {"RZ", 1},      {"U1", 1},  {"P", 1},   {"CRX", 1},
    {"CRY", 1}, {"CRZ", 1}, {"CP", 1},      {"CU1", 1}, {"ISINGZZ", 1}, {"IZZ", 1},
    {"RXX", 1}, {"RYY", 1}, {"RZZ", 1},     {"R", 2},   {"U2", 2},  {"CU2", 2},
    {"U3", 3},  {"U", 3},   {"CU3", 3},     {"CU", 4},
}};

constexpr std::size_t kLongestName = 7;

// Names of up to 7 bytes packed into one word, the length in the top byte: two names are
// equal exactly when their words are.
constexpr std::uint64_t pack(std::string_view name) {
    std::uint64_t word = static_cast<std::uint64_t>(name.size()) << 56;
    for (std::size_t i = 0; i < name.size(); ++i) {
        word |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
    }
    return word;
}

struct PackedTable {
    std::array<std::uint64_t, kArityTable.size()> words{};
    std::array<int, kArityTable.size()> arities{};
};

constexpr PackedTable make_packed_table() {
    PackedTable table;
    for (std::size_t row = 0; row < kArityTable.size(); ++row) {
        table.words[row] = pack(kArityTable[row].name);
        table.arities[row] = kArityTable[row].arity;
    }
    return table;
}

constexpr PackedTable kPacked = make_packed_table();

// Lengths that some row has; any other length is rejected before a byte is read.
constexpr std::uint32_t make_length_mask() {
    std::uint32_t mask = 0;
    for (const ArityRow& row : kArityTable) {
        mask |= 1u << row.name.size();
    }
    return mask;
}

constexpr std::uint32_t kLengthMask = make_length_mask();

}  // namespace

int gate_arity(std::string_view name) {
    if (name.size() > kLongestName || ((kLengthMask >> name.size()) & 1u) == 0) {
        return 0;
    }
    const std::uint64_t word = pack(name);
    // Every row is compared, without a branch: the names are distinct, so at most one adds.
    int arity = 0;
    for (std::size_t row = 0; row < kPacked.words.size(); ++row) {
        arity += (kPacked.words[row] == word) ? kPacked.arities[row] : 0;
    }
    return arity;
}

}  // namespace circuitcore
