#pragma once

namespace circuitcore {

// Run first by each module's body: hands the core what it keeps for the process (how the
// bound tensor is counted, the spare gate-list block) and registers the exception
// translators, the same in both modules.
void start_module();

}  // namespace circuitcore
