#pragma once

// A program's global names: registers, gates and, in OpenQASM 3, inputs and constants.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace circuitcore::qasm2 {

enum class SymbolKind : std::uint8_t { QReg, CReg, Gate, Input, Const };

struct Symbol {
    SymbolKind kind;
    std::uint32_t index;
};

class Symbols {
public:
    bool contains(std::string_view name) const { return map_.contains(name); }

    // False when `name` is already defined. `name` must outlive the table.
    bool add(std::string_view name, Symbol symbol) { return map_.emplace(name, symbol).second; }

    // Names of up to 8 bytes, nearly all of them, are found in a small cache of one word
    // per name before the map is asked. A name, once defined, never changes its meaning.
    // Inline in every reader: it is asked once or twice per statement.
    [[gnu::always_inline]] const Symbol* find(std::string_view name) {
        if (name.size() > kWordBytes) {
            const auto found = map_.find(name);
            return found == map_.end() ? nullptr : &found->second;
        }
        std::uint64_t word = 0;
        std::memcpy(&word, name.data(), name.size());
        const std::uint64_t key = word ^ (std::uint64_t{name.size()} << 61);
        CachedSymbol& slot = cache_[(key * 0x9E3779B97F4A7C15ull) >> (64 - kCacheBits)];
        if (slot.symbol != nullptr && slot.key == key) {
            return slot.symbol;
        }
        const auto found = map_.find(name);
        if (found == map_.end()) return nullptr;
        slot = CachedSymbol{key, &found->second};
        return slot.symbol;
    }

private:
    // Node-based: the cache holds pointers to its values.
    std::unordered_map<std::string_view, Symbol> map_;
    static constexpr std::size_t kWordBytes = 8;
    static constexpr int kCacheBits = 6;
    struct CachedSymbol {
        std::uint64_t key = 0;
        const Symbol* symbol = nullptr;
    };
    std::array<CachedSymbol, std::size_t{1} << kCacheBits> cache_{};
};

}  // namespace circuitcore::qasm2
