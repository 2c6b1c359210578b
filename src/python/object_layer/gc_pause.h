#pragma once

// Building a large result (a list of views, a list of gate tuples) allocates one tracked
// container per element, and each batch of them would start a collection that frees nothing,
// since the result holds them all, and promote them to be scanned again later. Collections are
// held off while the result is built.

#include <Python.h>

namespace circuitcore {

class GcPause {
public:
    GcPause() : was_enabled_(PyGC_Disable() != 0) {}
    ~GcPause() {
        if (was_enabled_) {
            PyGC_Enable();
        }
    }
    GcPause(const GcPause&) = delete;
    GcPause& operator=(const GcPause&) = delete;

private:
    bool was_enabled_;
};

}  // namespace circuitcore
