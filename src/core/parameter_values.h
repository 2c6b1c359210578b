#pragma once

// A parameter's values in 16 bytes: either one double, held inline, or a list of doubles (a
// batch, one value per element), held on the heap. A list of one value or of none is still a
// list: the two forms are told apart by is_list(), never by the count.
//
// Invariants:
// - `is_list_` false: `storage_.single` is the value; `size_` is 0.
// - `is_list_` true: `storage_.list` points at `size_` doubles allocated with new[], or is null
//   exactly when `size_` is 0. A list holds at most 2^32 - 1 values.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <utility>

namespace circuitcore {

class ParameterValues {
public:
    ParameterValues() noexcept = default;
    ParameterValues(double single) noexcept : storage_{single} {}
    static ParameterValues list_of(std::span<const double> list) {
        ParameterValues made;
        made.assign_list(list);
        return made;
    }

    ParameterValues(const ParameterValues& other) { *this = other; }
    ParameterValues(ParameterValues&& other) noexcept { swap(other); }
    ParameterValues& operator=(const ParameterValues& other) {
        if (other.is_list_) {
            assign_list(other.list());
        } else {
            *this = other.storage_.single;
        }
        return *this;
    }
    ParameterValues& operator=(ParameterValues&& other) noexcept {
        ParameterValues taken(std::move(other));
        swap(taken);
        return *this;
    }
    ParameterValues& operator=(double single) noexcept {
        release();
        storage_.single = single;
        return *this;
    }
    ~ParameterValues() { release(); }

    // Stores `list`; a list of the same length is overwritten in place, so binding a batch
    // again allocates nothing. Otherwise the new list is made before the old one is
    // released: when memory runs out the values are kept, and `list` may lie inside them.
    void assign_list(std::span<const double> list) {
        if (is_list_ && list.size() == size_) {
            if (size_ != 0) {
                std::memmove(storage_.list, list.data(), size_ * sizeof(double));
            }
            return;
        }
        if (list.size() > std::numeric_limits<std::uint32_t>::max()) {
            throw std::length_error("parameter value list too long");
        }
        double* made = nullptr;
        if (!list.empty()) {
            made = new double[list.size()];
            std::memcpy(made, list.data(), list.size() * sizeof(double));
        }
        release();
        storage_.list = made;
        size_ = static_cast<std::uint32_t>(list.size());
        is_list_ = true;
    }

    bool is_list() const noexcept { return is_list_; }
    // The value; only when !is_list().
    double single() const noexcept { return storage_.single; }
    // The list; only when is_list().
    std::span<const double> list() const noexcept { return {storage_.list, size_}; }
    // The list, to be written in place; only when is_list().
    std::span<double> writable_list() noexcept { return {storage_.list, size_}; }
    // The value as an array of one; only when !is_list().
    std::span<const double> single_as_span() const noexcept { return {&storage_.single, 1}; }

private:
    void release() noexcept {
        if (is_list_) {
            delete[] storage_.list;
            size_ = 0;
            is_list_ = false;
        }
    }

    // A moved-from value holds 0.0, as a new one does.
    void swap(ParameterValues& other) noexcept {
        std::swap(storage_, other.storage_);
        std::swap(size_, other.size_);
        std::swap(is_list_, other.is_list_);
    }

    union Storage {
        double single = 0.0;
        double* list;
    };
    Storage storage_;
    std::uint32_t size_ = 0;
    bool is_list_ = false;
};

static_assert(sizeof(ParameterValues) == 16);

}  // namespace circuitcore
