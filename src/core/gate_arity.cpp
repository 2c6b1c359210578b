#include <array>
#include <cstdint>
#include <string_view>

#include "core/gate_table.h"
#include "core/records.h"

namespace circuitcore {

namespace {

constexpr std::size_t kLongestName = 7;

// A name of up to 7 bytes as one word, its length in the top byte: two names are equal
// exactly when their keys are.
constexpr std::uint64_t key_of(std::uint64_t word, std::size_t size) {
    return word | (static_cast<std::uint64_t>(size) << 56);
}

// The rows in a table of 64 buckets, placed by a multiplicative hash of their keys that sends
// no two rows to the same bucket: a lookup is one multiply and one compare.
constexpr int kBucketBits = 6;
constexpr std::size_t kBuckets = std::size_t{1} << kBucketBits;

constexpr std::size_t bucket_of(std::uint64_t key, std::uint64_t multiplier) {
    return static_cast<std::size_t>((key * multiplier) >> (64 - kBucketBits));
}

struct BucketTable {
    std::uint64_t multiplier = 0;
    std::array<std::uint64_t, kBuckets> keys{};  // 0: empty, no name's key
    std::array<int, kBuckets> arities{};
};

// Tries multipliers until one places every row in a bucket of its own. A name too long for a
// key stops the build.
constexpr BucketTable make_bucket_table() {
    for (std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;;  // odd, well mixed
         multiplier = (multiplier * 6364136223846793005ull + 1442695040888963407ull) | 1) {
        BucketTable table{multiplier};
        bool apart = true;
        for (const ArityRow& row : kArityTable) {
            if (row.name.size() > kLongestName) throw "a gate name too long for a key";
            const std::uint64_t key = key_of(CompactString::word_of(row.name), row.name.size());
            const std::size_t bucket = bucket_of(key, multiplier);
            apart = apart && table.keys[bucket] == 0;
            table.keys[bucket] = key;
            table.arities[bucket] = row.arity;
        }
        if (apart) return table;
    }
}

constexpr BucketTable kBucketTable = make_bucket_table();

}  // namespace

int gate_arity(const CompactString& name) {
    // Every table name is inline: a text on the heap fails the first test. An inline text is
    // zero past its end, so its stored word is the one its key needs.
    const std::size_t size = name.inline_size();
    if (size > kLongestName) {
        return 0;
    }
    const std::uint64_t key = key_of(name.inline_word(), size);
    const std::size_t bucket = bucket_of(key, kBucketTable.multiplier);
    return kBucketTable.keys[bucket] == key ? kBucketTable.arities[bucket] : 0;
}

}  // namespace circuitcore
