#pragma once

// A counted reference to an object the core knows nothing about (the bound tensor). Counting
// is the owning side's, through two functions it installs at start-up, before any reference is
// made; the core calls them only where its callers hold whatever lock the object needs.

#include <utility>

namespace circuitcore {

class ForeignReference {
public:
    struct Counting {
        void (*retain)(void* object);
        void (*release)(void* object);
    };
    static void install(const Counting& counting) { counting_ = counting; }

    ForeignReference() noexcept = default;
    // Takes over one reference the caller holds to `object` (which may be null).
    static ForeignReference adopt(void* object) noexcept {
        ForeignReference made;
        made.object_ = object;
        return made;
    }
    ForeignReference(const ForeignReference& other) noexcept : object_(other.object_) {
        if (object_ != nullptr) {
            counting_.retain(object_);
        }
    }
    ForeignReference(ForeignReference&& other) noexcept
        : object_(std::exchange(other.object_, nullptr)) {}
    ForeignReference& operator=(ForeignReference other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ForeignReference() {
        if (object_ != nullptr) {
            counting_.release(object_);
        }
    }

    void* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    static inline Counting counting_{};
    void* object_ = nullptr;
};

}  // namespace circuitcore
