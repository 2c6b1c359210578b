#pragma once

// What the sources of the core's cases share beside cases.h, defined in value_types_test.cpp: the
// blocks alive and the allocation told to fail (every allocation goes through that file's operator
// new), and each source's table of cases.

#include <exception>
#include <functional>
#include <map>
#include <string>

#include "cases.h"

namespace cases {

using native_cases::Failure;

extern long live_blocks;
extern long allocations;
extern long fail_in;  // the allocation that fails, counted from 0; -1: none

// Blocks alive before and after a scope: the scope leaks nothing.
struct NoLeak {
    long before = live_blocks;
    ~NoLeak() noexcept(false) {
        if (live_blocks != before && std::uncaught_exceptions() == 0) {
            throw Failure{"blocks leaked: " + std::to_string(live_blocks - before)};
        }
    }
};

// Runs `operation` with allocation 0, 1, 2, ... failing, until it completes: every failure
// must be a bad_alloc that `unchanged` accepts. Returns the allocations the operation takes.
long under_every_failure(const std::function<void()>& operation,
                         const std::function<bool()>& unchanged);

using Table = std::map<std::string, void (*)()>;
const Table& expression_cases();
const Table& plan_cases();

}  // namespace cases
