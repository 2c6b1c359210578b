/*
 * Holds the process-wide fast path switch, on at start; relaxed order is enough, as it publishes
 * no other data.
 */
#include "core/openqasm/fast_path.h"

#include <atomic>

#include "core/openqasm/parse.h"

namespace circuitcore::qasm2 {

namespace {

std::atomic<bool> fast_path_on{true};

}  // namespace

void set_fast_path(bool enabled) { fast_path_on.store(enabled, std::memory_order_relaxed); }

bool fast_path() { return fast_path_on.load(std::memory_order_relaxed); }

}  // namespace circuitcore::qasm2
