#pragma once

// What the reader accepts at most, so that no input makes it allocate or work without bound.

#include <cstddef>
#include <cstdint>

namespace circuitcore::qasm2 {

// A text or file, included files counted too: 256 MiB holds about ten million instructions.
inline constexpr std::size_t kMaxInputBytes = std::size_t{256} << 20;

// Gate applications a program may make, each gate of an expanded definition counted: bounds
// the circuit's instructions (112 bytes each: about 1.9 GB) and the work of expanding
// definitions that call each other many times over.
inline constexpr std::uint64_t kMaxGateApplications = std::uint64_t{1} << 24;

// Qubits and values those applications carry, and hand to the definitions they expand: four
// per application on average. Bounds the lists beside the instructions (about 0.5 GB) and the
// work of copying them, however wide a gate is.
inline constexpr std::uint64_t kMaxOperands = std::uint64_t{1} << 26;

// Operations evaluating the parameter expressions of expanded definitions, which are evaluated
// again at each application: about a second of work.
inline constexpr std::uint64_t kMaxEvaluations = std::uint64_t{1} << 28;

// OpenQASM 3 inputs a program may declare, each a parameter of the circuit: bounds their
// records as the gate applications bound the instructions.
inline constexpr std::uint64_t kMaxInputs = std::uint64_t{1} << 24;

// Operations of one parameter's expression once a definition's parameters are substituted
// into it (substitution nested in definitions may double it at each level), and of all such
// expressions of a program: each becomes text in a gate's parameter name, some 16 bytes an
// operation, so the names stay within about 256 MiB.
inline constexpr std::size_t kMaxExpressionOps = std::size_t{1} << 16;
inline constexpr std::uint64_t kMaxSubstitutedOps = std::uint64_t{1} << 24;

// Files included inside one another; deeper is taken for a cycle.
inline constexpr std::size_t kMaxIncludeDepth = 32;

}  // namespace circuitcore::qasm2
