#include "core/gate_arity.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "core/short_name.h"

namespace circuitcore {

namespace {

struct ArityRow {
    std::string_view name;
    int arity;
};

// The only table of gate names.
constexpr std::array<ArityRow, 22> kArityTable{{
    {"RX", 1},  {"RY", 1},  {"RZ", 1},  {"U1", 1},  {"P", 1},       {"CRX", 1},
    {"CRY", 1}, {"CRZ", 1}, {"CP", 1},  {"CU1", 1}, {"ISINGZZ", 1}, {"IZZ", 1},
    {"RXX", 1}, {"RYY", 1}, {"RZZ", 1}, {"R", 2},   {"U2", 2},      {"CU2", 2},
    {"U3", 3},  {"U", 3},   {"CU3", 3}, {"CU", 4},
}};

constexpr std::size_t kLongestName = 7;

// A name of up to 7 bytes as one word, its length in the top byte: two names are equal
// exactly when their keys are.
constexpr std::uint64_t key_of(std::uint64_t leading, std::size_t size) {
    return leading | (static_cast<std::uint64_t>(size) << 56);
}

constexpr std::uint64_t key_of(std::string_view name) {
    std::uint64_t leading = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        leading |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
    }
    return key_of(leading, name.size());
}

// The rows in a table of 64 buckets, placed by a multiplicative hash of their keys that sends
// no two rows to the same bucket: a lookup is one multiply and one compare.
constexpr int kBucketBits = 6;
constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;

constexpr std::size_t bucket_of(std::uint64_t key, std::uint64_t multiplier) {
    return static_cast<std::size_t>((key * multiplier) >> (64 - kBucketBits));
}

constexpr bool places_every_row_apart(std::uint64_t multiplier) {
    std::array<bool, kBuckets> taken{};
    for (const ArityRow& row : kArityTable) {
        const std::size_t bucket = bucket_of(key_of(row.name), multiplier);
        if (taken[bucket]) return false;
        taken[bucket] = true;
    }
    return true;
}

constexpr std::uint64_t find_multiplier() {
    std::uint64_t candidate = 0x9E3779B97F4A7C15ull;  // odd, well mixed
    while (!places_every_row_apart(candidate)) {
        candidate = candidate * 6364136223846793005ull + 1442695040888963407ull;
        candidate |= 1;
    }
    return candidate;
}

constexpr std::uint64_t kMultiplier = find_multiplier();

struct BucketTable {
    std::array<std::uint64_t, kBuckets> keys{};  // 0 in an empty bucket: no name has key 0
    std::array<int, kBuckets> arities{};
};

constexpr BucketTable make_bucket_table() {
    BucketTable table;
    for (const ArityRow& row : kArityTable) {
        const std::size_t bucket = bucket_of(key_of(row.name), kMultiplier);
        table.keys[bucket] = key_of(row.name);
        table.arities[bucket] = row.arity;
    }
    return table;
}

constexpr BucketTable kBucketTable = make_bucket_table();

// Lengths that some row has; any other length is rejected before a byte is read.
constexpr std::uint32_t make_length_mask() {
    std::uint32_t mask = 0;
    for (const ArityRow& row : kArityTable) {
        mask |= 1u << row.name.size();
    }
    return mask;
}

constexpr std::uint32_t kLengthMask = make_length_mask();

static_assert(kArityTable.size() == 22);
static_assert([] {
    for (const ArityRow& row : kArityTable) {
        if (row.name.size() > kLongestName) return false;
    }
    return true;
}());

}  // namespace

int gate_arity(const CompactString& name) {
    // Every table name is inline: a text on the heap fails the first test.
    const std::size_t size = name.inline_size();
    if (size > kLongestName || ((kLengthMask >> size) & 1u) == 0) {
        return 0;
    }
    const std::uint64_t key = key_of(leading_word(name, low_bytes(size)), size);
    const std::size_t bucket = bucket_of(key, kMultiplier);
    return kBucketTable.keys[bucket] == key ? kBucketTable.arities[bucket] : 0;
}

}  // namespace circuitcore
