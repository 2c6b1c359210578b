#pragma once

// What the reader accepts at most, so that no input makes it allocate or work without bound.

#include <cstddef>
#include <cstdint>

namespace circuitcore::qasm2 {

// A text or file, included files counted too: 256 MiB holds about ten million instructions.
inline constexpr std::size_t kMaxInputBytes = std::size_t{256} << 20;

// Gate applications a program may make, each gate of an expanded definition counted: bounds
// both the circuit's size (about 1.9 GB of instructions) and the work of expanding
// definitions that call each other many times over.
inline constexpr std::uint64_t kMaxGateApplications = std::uint64_t{1} << 24;

// Files included inside one another; deeper is taken for a cycle.
inline constexpr std::size_t kMaxIncludeDepth = 32;

}  // namespace circuitcore::qasm2
