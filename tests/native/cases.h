#pragma once

// What every source of the native cases shares: the Failure a case throws, the checks, and the
// registrar through which a source adds its cases to the program's table (value_types_test.cpp
// lists and runs them beside its own).

#include <sys/mman.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <map>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

namespace native_cases {

struct Failure {
    std::string what;
};

#define CHECK(condition)                                                                         \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            throw ::native_cases::Failure{std::string(__FILE__ ":") + std::to_string(__LINE__) + \
                                          ": " + #condition};                                    \
        }                                                                                        \
    } while (false)

inline std::string place(const std::source_location& at) {
    return std::string(at.file_name()) + ":" + std::to_string(at.line());
}

// Runs `run`, which must throw an Error whose message is `message`; returns it, for the rest
// of what it carries.
template <typename Error, typename Run>
Error thrown(Run&& run, std::string_view message,
             std::source_location at = std::source_location::current()) {
    try {
        run();
    } catch (const Error& error) {
        if (error.what() != message) {
            throw Failure{place(at) + ": threw \"" + error.what() + "\", not \"" +
                          std::string(message) + "\""};
        }
        return error;
    } catch (const std::exception& other) {
        throw Failure{place(at) + ": threw another exception, \"" + other.what() + "\""};
    }
    throw Failure{place(at) + ": threw nothing, not \"" + std::string(message) + "\""};
}

// Pages of their own, unmapped at the end of the scope; `start` is null when none were mapped.
struct MappedPages {
    MappedPages(std::size_t bytes, int protection) : bytes(bytes) {
        void* mapped = mmap(nullptr, bytes, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        start = mapped == MAP_FAILED ? nullptr : static_cast<std::byte*>(mapped);
    }
    MappedPages(const MappedPages&) = delete;
    MappedPages& operator=(const MappedPages&) = delete;
    ~MappedPages() {
        if (start != nullptr) munmap(start, bytes);
    }
    std::size_t bytes;
    std::byte* start;
};

using Case = void (*)();

// The cases the sources registered, by name.
inline std::map<std::string, Case>& registered_cases() {
    static std::map<std::string, Case> cases;
    return cases;
}

// Adds a source's cases to the program's table, from its namespace scope:
//     const native_cases::RegisterCases registered{{"name", function}, ...};
struct RegisterCases {
    RegisterCases(std::initializer_list<std::pair<const char*, Case>> cases) {
        for (const auto& [name, run] : cases) {
            if (!registered_cases().emplace(name, run).second) {
                std::fprintf(stderr, "two cases are named %s\n", name);
                std::abort();
            }
        }
    }
};

}  // namespace native_cases
