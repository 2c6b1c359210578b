#include "bindings/object_layer/record_views.h"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/object_layer/sealed_types.h"

namespace py = pybind11;

namespace circuitcore {

namespace {

// The live views by record address: a bucket in one array per view, where pybind11's registry
// costs a node allocation, a hash and a free. Linear probing, removal by moving later entries
// back (no bucket is marked deleted). A record's first field shares its address, so one
// address can hold a view of each type: the type tells them apart.
class LiveViews {
public:
    LiveViews() { resize(kMinimumCapacity); }

    PyObject* find(const void* address, PyTypeObject* type) const {
        for (std::size_t i = home(address);; i = (i + 1) & mask_) {
            const Bucket& bucket = buckets_[i];
            if (bucket.view == nullptr) {
                return nullptr;
            }
            if (bucket.address == address && Py_TYPE(bucket.view) == type) {
                return bucket.view;
            }
        }
    }

    // Throws std::bad_alloc, with nothing changed, when the table cannot grow.
    void insert(const void* address, PyObject* view) {
        if ((count_ + 1) * 2 > buckets_.size()) {
            resize(buckets_.size() * 2);
        }
        place(address, view);
        ++count_;
    }

    void erase(PyObject* view) {
        const void* address = reinterpret_cast<py::detail::instance*>(view)->simple_value_holder[0];
        std::size_t hole = home(address);
        while (buckets_[hole].view != view) {
            hole = (hole + 1) & mask_;
        }
        // Entries after the hole that would no longer be found through it move back into it.
        for (std::size_t next = (hole + 1) & mask_; buckets_[next].view != nullptr;
             next = (next + 1) & mask_) {
            const std::size_t wanted = home(buckets_[next].address);
            if (((next - wanted) & mask_) >= ((next - hole) & mask_)) {
                buckets_[hole] = buckets_[next];
                hole = next;
            }
        }
        buckets_[hole] = Bucket{};
        --count_;
        // A walk over a large list leaves the table large; it shrinks as the views go. A
        // failed shrink only keeps the larger table.
        if (buckets_.size() > kMinimumCapacity && count_ * 16 < buckets_.size()) {
            try {
                resize(buckets_.size() / 2);
            } catch (const std::bad_alloc&) {
            }
        }
    }

private:
    struct Bucket {
        const void* address = nullptr;
        PyObject* view = nullptr;  // null: the bucket is free
    };
    static constexpr std::size_t kMinimumCapacity = 1024;

    std::size_t home(const void* address) const {
        // Views are mostly made and released a list at a time, in address order: the records of
        // one 4 KiB page get neighbouring buckets, one per 16 bytes, so such a walk touches the
        // table in order, and each page starts at a scattered bucket, so lists at aligned
        // addresses do not pile up. A bucket per 32 bytes packed a page's 36 instructions so
        // densely that reading `gates` of 10^4 gates took 45 ns per gate, 35 with this spacing.
        const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
        const std::uint64_t page_start = ((key >> 12) * 0x9E3779B97F4A7C15ULL) >> 32;
        return static_cast<std::size_t>(page_start + ((key >> 4) & 255)) & mask_;
    }

    void place(const void* address, PyObject* view) {
        std::size_t i = home(address);
        while (buckets_[i].view != nullptr) {
            i = (i + 1) & mask_;
        }
        buckets_[i] = Bucket{address, view};
    }

    void resize(std::size_t capacity) {
        std::vector<Bucket> old_buckets(capacity);
        old_buckets.swap(buckets_);
        mask_ = capacity - 1;
        for (const Bucket& bucket : old_buckets) {
            if (bucket.view != nullptr) {
                place(bucket.address, bucket.view);
            }
        }
    }

    std::vector<Bucket> buckets_;  // a power of two of them
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

// Used with the interpreter lock held; the module supports one interpreter.
LiveViews& live_views() {
    static LiveViews* table = new LiveViews();  // never destroyed: views may outlive statics
    return *table;
}

// A view owns its entry in the table of live views, its weak references and its owner, which
// goes last: its record lives inside the owner. Any other object takes pybind11's way.
void dealloc_record(PyObject* self) {
    PyObject* owner = view_owner(self);
    if (owner == nullptr) {
        py::detail::pybind11_object_dealloc(self);
        return;
    }
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    auto* instance = reinterpret_cast<py::detail::instance*>(self);
    live_views().erase(self);
    if (instance->weakrefs != nullptr) {
        PyObject_ClearWeakRefs(self);
    }
    if (instance->has_patients) {
        py::detail::clear_patients(self);
    }
    type->tp_free(self);
    Py_DECREF(type);
    Py_DECREF(owner);
}

}  // namespace

py::handle live_view(PyTypeObject* type, const void* address) {
    return live_views().find(address, type);
}

py::handle find_or_make_view(PyTypeObject* type, void* address, py::handle owner) {
    LiveViews& views = live_views();
    if (PyObject* live = views.find(address, type)) {
        return py::handle(live).inc_ref();
    }
    PyObject* allocated = type->tp_alloc(type, 0);
    if (allocated == nullptr) {
        throw py::error_already_set();
    }
    // Filled in as pybind11's allocate_layout and a reference cast fill the simple layout
    // (pybind11_internals.h), without allocate_layout's look-up of the class per view: tp_alloc
    // zeroed the object, so it has no holder, is in no registry and is not owned.
    auto view = py::reinterpret_steal<py::object>(allocated);
    auto* instance = reinterpret_cast<py::detail::instance*>(allocated);
    instance->simple_layout = true;
    instance->simple_value_holder[0] = address;
    instance->owned = false;
    // Invariant: a view is listed before its owner field is set. A view whose listing failed
    // has no owner, so its release takes pybind11's way and frees only the view; a view with
    // an owner is always listed, so its release can unlist it.
    views.insert(address, allocated);
    view_owner(allocated) = owner.inc_ref().ptr();
    return view.release();
}

int visit_owner(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(view_owner(self));
    return 0;
}

void require_simple_layout(const std::type_info& record_type) {
    const py::detail::type_info* found = py::detail::get_type_info(record_type);
    if (found == nullptr || !found->simple_type ||
        py::detail::all_type_info(found->type).size() != 1 ||
        found->holder_size_in_ptrs > py::detail::instance_simple_holder_in_ptrs()) {
        throw std::logic_error("a record class without pybind11's simple layout");
    }
}

py::custom_type_setup record_type_slots(traverseproc traverse, inquiry clear) {
    return py::custom_type_setup([traverse, clear](PyHeapTypeObject* heap_type) {
        PyTypeObject* type = &heap_type->ht_type;
        if (type->tp_basicsize != kOwnerOffset) {
            throw std::logic_error("a record class with an unexpected pybind11 type layout");
        }
        type->tp_basicsize += sizeof(PyObject*);
        // The record classes share one layout: a Parameter made a CircuitInstruction would be
        // read as one, and a view moved to a subclass lost to the table of live views.
        seal(type);
        type->tp_dealloc = dealloc_record;
        type->tp_flags |= Py_TPFLAGS_HAVE_GC;
        type->tp_traverse = traverse;
        type->tp_clear = clear;
    });
}

}  // namespace circuitcore
