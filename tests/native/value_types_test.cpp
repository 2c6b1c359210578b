// Cases for the core (the records' compact value types, the binder and query loops, the
// snapshot codec and the file's CRC-32; the expression engine and the parameter plans in
// expression_cases.cpp and plan_cases.cpp; the OpenQASM 2 front end and the circuit file in
// the sources that register through cases.h), run one at a time by tests/test_value_types.py:
// `value_types_test --list` names them, `value_types_test NAME` runs one. Built with the
// sanitizers, so an overread, a double free or a leak fails the case too.
//
// Every allocation goes through the operator new below, which counts the blocks alive and
// can be told to fail: a case checks that short texts take no allocation, that nothing leaks,
// and that a failed allocation leaves the target as it was.

#include <sys/mman.h>

#include <array>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/binding.h"
#include "core/compact_string.h"
#include "core/parameter_values.h"
#include "core/queries.h"
#include "core/snapshot/codec.h"
#include "core/snapshot/crc32.h"
#include "core/thin_vector.h"
#include "core_cases.h"

namespace cases {

// Raised by allocate and lowered by deallocate, so an unchanged value across a stretch of code
// means that the blocks taken there were given back. main compares it before and after the chosen
// case.
long live_blocks = 0;
// Grows with each block handed out and is not lowered by deallocate. Cases take the difference of
// two readings, so whatever they build for the comparison has to exist before the first reading.
long allocations = 0;
// How many more allocations succeed before one throws; -1 means no failure is armed. With 2, two
// allocations pass, the third throws and leaves -1, and the ones after it succeed again.
long fail_in = -1;

// Runs the operation with its first allocation failing, then its second, and so on until a run
// gets through, and returns how many allocations that run needed. For one that needs a single
// block, round 0 throws and `unchanged` is checked, then round 1 completes with the countdown at 0
// and 1 is returned. Since the operation is repeated, a failed round has to leave it able to start
// again from the same state.
long under_every_failure(const std::function<void()>& operation,
                         const std::function<bool()>& unchanged) {
    for (long failing = 0;; ++failing) {
        fail_in = failing;
        try {
            operation();
            // Read before the reset below. A failure that fired has moved the countdown from 0 to
            // -1, while one that was not reached leaves 0 or more.
            const long left = fail_in;
            fail_in = -1;
            CHECK(left >= 0);  // else the operation swallowed the failure
            return failing;
        } catch (const std::bad_alloc&) {
            // An injected failure has already left -1. The reset matters when malloc itself ran
            // out, as the countdown would then still be armed while `unchanged` builds its
            // expected values.
            fail_in = -1;
            CHECK(unchanged());
        }
    }
}

}  // namespace cases

namespace {

using namespace cases;

void* allocate(std::size_t bytes) {
    // The first test keeps an unarmed -1 from being counted down. The decrement happens in the
    // comparison itself, so the throwing call leaves -1 behind and exactly one allocation fails
    // per arming.
    if (fail_in >= 0 && fail_in-- == 0) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would be taken for exhausted memory below, while operator
    // new has to return a real pointer even for zero bytes.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    // Counted only once the block exists, so a throw above leaves both counters as they were.
    ++live_blocks;
    ++allocations;
    return block;
}

void deallocate(void* block) noexcept {
    // Deleting a null pointer is legal and matches no counted block, so it must not lower the
    // count.
    if (block != nullptr) {
        --live_blocks;
        std::free(block);
    }
}

}  // namespace

// The single, array and sized forms below share one pair of functions. This keeps malloc matched
// with free and the count balanced, whichever form an expression picks.
void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void operator delete(void* block) noexcept { deallocate(block); }
void operator delete[](void* block) noexcept { deallocate(block); }
// The compiler may choose the sized forms when it knows the type. The size is dropped because free
// does not need it.
void operator delete(void* block, std::size_t) noexcept { deallocate(block); }
void operator delete[](void* block, std::size_t) noexcept { deallocate(block); }

namespace {

using circuitcore::CompactString;
using circuitcore::ParameterValues;
using Matrix = circuitcore::ThinVector<std::complex<double>>;

// A text of `size` bytes, every byte value 0 to 255 among the longer ones, NULs included,
// different for each `seed`.
std::string text_of(std::size_t size, int seed = 0) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // 37 is odd, so the step runs through all 256 residues before it repeats, and a text of
        // 256 bytes holds each byte value once. The seed shifts the start: seeds 0 to 3 begin with
        // 0, 101, 202 and 47. At size 0 the seeds all give the same empty text.
        text[i] = static_cast<char>((i * 37 + static_cast<std::size_t>(seed) * 101) % 256);
    }
    return text;
}

// Lengths on both sides of the inline limit, and far past it.
const std::vector<std::size_t> kLengths = {0, 1, 2, 7, 8, 9, 13, 14, 15, 16, 17, 18, 31, 32, 300};

// Compares a string with the expected text through each of its accessors, so that the length, the
// view, the equality and the inline marker have to agree. It takes no allocation itself, which
// lets a case read `allocations` after calling it.
bool holds(const CompactString& string, const std::string& text) {
    if (string.size() != text.size() || string.empty() != text.empty() || string.view() != text ||
        !(string == text)) {
        return false;
    }
    // A text on the heap never passes for an inline one.
    if (text.size() <= CompactString::kInlineCapacity
            ? string.inline_size() != text.size()
            : string.inline_size() <= CompactString::kInlineCapacity) {
        return false;
    }
    // The readable bytes promised past a short text: an overread shows under the sanitizer.
    char readable[CompactString::kReadableBytes];
    // Copies the full kReadableBytes whatever the length, then compares only the bytes that belong
    // to the text; what lies past them is readable but has no promised value.
    std::memcpy(readable, string.data(), sizeof readable);
    return std::memcmp(readable, text.data(), std::min(text.size(), sizeof readable)) == 0;
}

void string_holds_every_length() {
    // Steps across the inline limit one byte at a time: 15 is the last length without a block, 16
    // the first with one.
    for (std::size_t size = 0; size <= 64; ++size) {
        // Declared before the strings, so it is destroyed after them, when they have released
        // their blocks. The other cases keep the same order.
        const NoLeak no_leak;
        const std::string text = text_of(size);
        // Taken after `text` is built, so that the std::string's own block is not charged to the
        // CompactString.
        const long before = allocations;
        const CompactString string(text);
        CHECK(holds(string, text));
        // Up to 15 bytes take no allocation; a longer text one block.
        CHECK(allocations - before == (size <= CompactString::kInlineCapacity ? 0 : 1));
    }
}

void string_keeps_nuls_and_every_byte() {
    // The lengths are spelled out because a literal converted without one would end at its first
    // NUL. The text with the x differs from nine NULs only in its ninth byte, just past an 8-byte
    // word.
    const std::string texts[] = {std::string(1, '\0'),
                                 std::string(15, '\0'),
                                 std::string(16, '\0'),
                                 std::string("a\0b", 3),
                                 std::string("\0\0\0\0\0\0\0\0x", 9),
                                 text_of(256),
                                 text_of(15)};
    for (const std::string& text : texts) {
        const NoLeak no_leak;
        const CompactString string(text);
        CHECK(holds(string, text));
        // The same text less its last byte. For 16 NULs against 15 the bytes agree and only the
        // length can tell them apart. None of the texts is empty, so the subtraction cannot wrap.
        CHECK(!(string == std::string_view(text.data(), text.size() - 1)));
        const CompactString copy(string);
        CHECK(holds(copy, text));
    }
}

void string_default_is_empty() {
    const CompactString string;
    CHECK(holds(string, ""));
    CHECK(string == "");
    // A single NUL is a text of length 1, so an equality that looked at zero-filled bytes without
    // the length would wrongly accept it.
    CHECK(!(string == std::string_view("\0", 1)));
}

// Pairs each source length with each target length, so assignment meets inline over inline, inline
// over heap, heap over inline and heap over heap.
void string_copies_are_deep() {
    for (std::size_t from : kLengths) {
        for (std::size_t to : kLengths) {
            const NoLeak no_leak;
            const std::string source_text = text_of(from, 1);
            const std::string target_text = text_of(to, 2);
            CompactString source(source_text);
            CompactString constructed(source);
            CompactString assigned(target_text);
            assigned = source;
            CHECK(holds(constructed, source_text) && holds(assigned, source_text));
            // Past the inline limit the copy must own a different block; equal pointers would mean
            // that both strings release the same one.
            CHECK(from <= CompactString::kInlineCapacity || constructed.data() != source.data());
            // Overwriting the source would show through in the copies if they still shared its
            // storage.
            source = std::string_view("other");
            CHECK(holds(constructed, source_text) && holds(assigned, source_text));
        }
    }
}

// Moves by construction and by assignment for each pair of lengths. The source must read as empty
// afterwards, which is more than the standard asks of its own moved-from strings.
void string_moves_leave_the_source_empty() {
    for (std::size_t from : kLengths) {
        for (std::size_t to : kLengths) {
            const NoLeak no_leak;
            const std::string text = text_of(from, 1);
            CompactString source(text);
            const long before = allocations;
            CompactString constructed(std::move(source));
            // The block of a long text is handed over rather than copied, so even 300 bytes move
            // without an allocation.
            CHECK(allocations == before);
            CHECK(holds(constructed, text) && holds(source, ""));
            CompactString assigned(text_of(to, 2));
            // The target already holds a text of its own; if that one is on the heap, its block
            // has to be released here or it leaks.
            assigned = std::move(constructed);
            CHECK(holds(assigned, text) && holds(constructed, ""));
            // The temporary text lives until the end of the statement, so the view stays valid
            // while its bytes are copied.
            constructed = std::string_view(text_of(to, 3));  // a moved-from string is usable
            CHECK(holds(constructed, text_of(to, 3)));
        }
    }
}

void string_survives_self_assignment() {
    for (std::size_t size : kLengths) {
        const NoLeak no_leak;
        const std::string text = text_of(size);
        CompactString string(text);
        CompactString& same = string;
        string = same;
        CHECK(holds(string, text));
        // An ordinary move empties its source, as the case above checks. When source and target
        // are one object the text must survive instead.
        string = std::move(same);
        CHECK(holds(string, text));
        // The view points into the string's own storage, so releasing or overwriting that storage
        // before the copy is made would lose the text.
        string = string.view();
        CHECK(holds(string, text));
        // Part of its own text, crossing the inline limit downwards.
        for (std::size_t start : {std::size_t{0}, std::size_t{1}, size / 2}) {
            CompactString part(text);
            // At size 0 a start of 1 lies past the end and substr would throw. A start equal to
            // the size is allowed and gives an empty view.
            if (start > size) continue;
            // With 16 bytes and a start of 1, the remaining 15 fit inline while their source is
            // still the heap block being given up. The bytes have to be copied out before that
            // block is freed.
            part = part.view().substr(start);
            CHECK(holds(part, text.substr(start)));
        }
    }
}

// A copy assignment must get its new block before it gives up the old text. If the allocation
// fails, the target still holds that text, which also lets under_every_failure try again.
void string_keeps_its_text_when_memory_runs_out() {
    for (std::size_t from : kLengths) {
        for (std::size_t to : kLengths) {
            const NoLeak no_leak;
            const std::string old_text = text_of(to, 1);
            const std::string new_text = text_of(from, 2);
            CompactString target(old_text);
            const CompactString source(new_text);
            const long needed = under_every_failure([&] { target = source; },
                                                    [&] { return holds(target, old_text); });
            // A heap text takes one new block even over a target of the same length, such as 16
            // over 16. This differs from ParameterValues, which reuses its list.
            CHECK(needed == (from <= CompactString::kInlineCapacity ? 0 : 1));
            CHECK(holds(target, new_text) && holds(source, new_text));
        }
        const NoLeak no_leak;
        // Building the std::string may allocate too, so the count is not checked. No target
        // outlives a failed round, so there is no state to compare, and the case rests on nothing
        // being leaked.
        under_every_failure([&] { CompactString made(text_of(from)); }, [] { return true; });
    }
}

// The four-iterator form of std::equal checks the lengths as well. The last element is read
// through the index operator only when there is one, since size() - 1 would wrap on an empty
// matrix.
bool holds(const Matrix& matrix, const std::vector<std::complex<double>>& elements) {
    return matrix.size() == elements.size() && matrix.empty() == elements.empty() &&
           std::equal(matrix.begin(), matrix.end(), elements.begin(), elements.end()) &&
           (elements.empty() || matrix[elements.size() - 1] == elements.back());
}

std::vector<std::complex<double>> elements_of(std::size_t size, int seed = 0) {
    std::vector<std::complex<double>> elements;
    for (std::size_t i = 0; i < size; ++i) {
        // The seed changes the real part alone, which is enough to make two seeds differ at each
        // index. The values are small multiples of one half, so exact comparison is sound:
        // elements_of(3, 1) has real parts 1, 2, 3 and imaginary parts 0, -0.5, -1.
        elements.emplace_back(static_cast<double>(i) + seed, -0.5 * static_cast<double>(i));
    }
    return elements;
}

const std::vector<std::size_t> kMatrixSizes = {0, 1, 2, 3, 4, 16, 100};

void matrix_empty_is_a_null_pointer() {
    const long before = allocations;
    Matrix matrix;
    CHECK(holds(matrix, {}) && matrix.data() == nullptr);
    // An empty span over an empty matrix must take no block either, just like the copy below it.
    matrix = std::span<const std::complex<double>>();
    const Matrix copy(matrix);
    CHECK(holds(copy, {}) && copy.data() == nullptr && allocations == before);
    // With room for one pointer only, the length cannot be in the object and has to be found
    // through that pointer; null therefore has to mean empty.
    static_assert(sizeof(Matrix) == sizeof(void*));
}

// Puts one source through copy, move, self-assignment and assignment from its own span, over
// targets of each size. The counterpart of the separate string cases.
void matrix_copies_moves_and_self_assignment() {
    for (std::size_t from : kMatrixSizes) {
        for (std::size_t to : kMatrixSizes) {
            const NoLeak no_leak;
            const auto source_elements = elements_of(from, 1);
            Matrix source(source_elements);
            Matrix constructed(source);
            Matrix assigned(elements_of(to, 2));
            assigned = source;
            CHECK(holds(constructed, source_elements) && holds(assigned, source_elements));
            // Replaces the source after it was copied, so that storage shared with `constructed`
            // would show.
            source = elements_of(to, 3);
            CHECK(holds(constructed, source_elements) && holds(source, elements_of(to, 3)));
            Matrix moved(std::move(constructed));
            CHECK(holds(moved, source_elements) && holds(constructed, {}));
            assigned = std::move(moved);
            CHECK(holds(assigned, source_elements) && holds(moved, {}));
            Matrix& same = assigned;
            assigned = same;
            assigned = std::move(same);
            CHECK(holds(assigned, source_elements));
            // The span refers to the matrix's own block, so the elements must be copied before the
            // block is freed. From 3 elements the first is dropped and 2 stay; from 1 the offset
            // is 0 and the whole is kept; from 0 it is an empty span.
            assigned = assigned.span().subspan(from / 2);
            CHECK(holds(assigned, std::vector<std::complex<double>>(
                                      source_elements.begin() + static_cast<long>(from / 2),
                                      source_elements.end())));
        }
    }
}

void matrix_keeps_its_elements_when_memory_runs_out() {
    for (std::size_t from : kMatrixSizes) {
        for (std::size_t to : kMatrixSizes) {
            const NoLeak no_leak;
            Matrix target(elements_of(to, 1));
            const Matrix source(elements_of(from, 2));
            const long needed = under_every_failure(
                [&] { target = source; }, [&] { return holds(target, elements_of(to, 1)); });
            // An empty source needs no block. Any other takes one, even over a target of equal
            // size.
            CHECK(needed == (from == 0 ? 0 : 1) && holds(target, elements_of(from, 2)));
        }
    }
}

bool holds_single(const ParameterValues& values, double single) {
    return !values.is_list() && values.single() == single;
}

bool holds_list(const ParameterValues& values, const std::vector<double>& list) {
    // The sizes are compared first because this form of std::equal takes its length from the first
    // range alone and would run past a shorter `list`.
    return values.is_list() && values.list().size() == list.size() &&
           std::equal(values.list().begin(), values.list().end(), list.begin());
}

std::vector<double> list_of(std::size_t size, int seed = 0) {
    std::vector<double> list;
    for (std::size_t i = 0; i < size; ++i) {
        // Quarters plus a whole seed are exact in binary, so the cases can compare with ==.
        // list_of(3, 1) is 1.0, 1.25, 1.5.
        list.push_back(0.25 * static_cast<double>(i) + seed);
    }
    return list;
}

// A single value (encoded as size -1) or a list of each length.
const std::vector<long> kValueKinds = {-1, 0, 1, 2, 3, 64};

// Builds the value that holds_kind expects for the same kind and seed, so the two must change
// together. Kind -1 with seed 1 is the single value 1.5; kind 0 is an empty list, whatever the
// seed.
ParameterValues values_of(long kind, int seed) {
    if (kind < 0) {
        return ParameterValues(0.5 + seed);
    }
    return ParameterValues::list_of(list_of(static_cast<std::size_t>(kind), seed));
}

bool holds_kind(const ParameterValues& values, long kind, int seed) {
    return kind < 0 ? holds_single(values, 0.5 + seed)
                    : holds_list(values, list_of(static_cast<std::size_t>(kind), seed));
}

void values_keep_single_and_list_apart() {
    const NoLeak no_leak;
    CHECK(holds_single(ParameterValues(), 0.0));
    CHECK(holds_single(ParameterValues(0.75), 0.75));
    // One value, or none, in a list stays a list.
    CHECK(holds_list(ParameterValues::list_of(list_of(1)), {0.0}));
    // An empty list is not the same state as the default, which is the single value 0.0.
    CHECK(holds_list(ParameterValues::list_of({}), {}));
    ParameterValues values = ParameterValues::list_of(list_of(3));
    // Goes from a list to a single value, so the block of the three elements has to be released
    // here.
    values = 2.0;
    CHECK(holds_single(values, 2.0));
    values.assign_list({});
    CHECK(holds_list(values, {}));
    static_assert(sizeof(ParameterValues) == 16);
}

void values_copies_moves_and_self_assignment() {
    for (long from : kValueKinds) {
        for (long to : kValueKinds) {
            const NoLeak no_leak;
            ParameterValues source = values_of(from, 1);
            ParameterValues constructed(source);
            ParameterValues assigned = values_of(to, 2);
            assigned = source;
            CHECK(holds_kind(constructed, from, 1) && holds_kind(assigned, from, 1));
            source = values_of(to, 3);
            CHECK(holds_kind(constructed, from, 1) && holds_kind(source, to, 3));
            ParameterValues moved(std::move(constructed));
            // A moved-from object returns to the default single 0.0, even if it held a list.
            CHECK(holds_kind(moved, from, 1) && holds_single(constructed, 0.0));
            assigned = std::move(moved);
            CHECK(holds_kind(assigned, from, 1) && holds_single(moved, 0.0));
            ParameterValues& same = assigned;
            assigned = same;
            assigned = std::move(same);
            CHECK(holds_kind(assigned, from, 1));
            // A single value has no list to assign from, so the self-assignments through list()
            // are for the list kinds.
            if (from >= 0) {
                assigned.assign_list(assigned.list());
                CHECK(holds_kind(assigned, from, 1));
                // The source is the tail of the object's own list. With 3 elements it skips 1 and
                // keeps 2, a new length, so the old storage must outlive the copy; with 1 it skips
                // none and the length stays.
                assigned.assign_list(assigned.list().subspan(static_cast<std::size_t>(from) / 2));
                const auto list = list_of(static_cast<std::size_t>(from), 1);
                // The braces hold two iterators, which do not convert to double, so the vector is
                // built from the range between them and not from two elements.
                CHECK(holds_list(assigned, {list.begin() + from / 2, list.end()}));
            }
        }
    }
}

void values_reuse_a_list_of_the_same_length() {
    const NoLeak no_leak;
    ParameterValues values = ParameterValues::list_of(list_of(64, 1));
    // Kept to show that the elements are overwritten in place, not merely that some block was
    // reused.
    const double* storage = values.list().data();
    const std::vector<double> replacement = list_of(64, 2);
    const long before = allocations;
    values.assign_list(replacement);
    CHECK(allocations == before);
    CHECK(values.list().data() == storage && holds_list(values, replacement));
}

void values_keep_what_they_hold_when_memory_runs_out() {
    for (long from : kValueKinds) {
        for (long to : kValueKinds) {
            const NoLeak no_leak;
            ParameterValues target = values_of(to, 1);
            const ParameterValues source = values_of(from, 2);
            const long needed = under_every_failure([&] { target = source; },
                                                    [&] { return holds_kind(target, to, 1); });
            // No block is needed for a single value or an empty list (from <= 0), nor for a list
            // over one of the same length, whose storage is reused. So 64 over 64 needs none, and
            // 2 over 3 needs one.
            CHECK(needed == (from <= 0 || from == to ? 0 : 1));
            CHECK(holds_kind(target, from, 2));
        }
    }
}

void values_refuse_a_list_past_their_limit() {
    // An address range of 2^32 doubles that is never touched: the length is refused first.
    const std::size_t count = std::size_t{1} << 32;
    // The range covers 32 GiB of addresses with no access rights, so reading one element before
    // the refusal would crash the case. MAP_NORESERVE asks for no swap space to back it.
    void* range = mmap(nullptr, count * sizeof(double), PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) {
        throw Failure{"no address range for the case"};
    }
    const NoLeak no_leak;
    ParameterValues values = ParameterValues::list_of(list_of(2));
    bool refused = false;
    try {
        values.assign_list({static_cast<const double*>(range), count});
    } catch (const std::length_error&) {
        refused = true;
    }
    // Unmapped before the check, so that a failing check does not leave the range behind. The list
    // held before must still be there after the refusal.
    munmap(range, count * sizeof(double));
    CHECK(refused && holds_list(values, list_of(2)));
}

// --- the loops -----------------------------------------------------------------------------

using circuitcore::CircuitData;
using circuitcore::ForeignReference;

circuitcore::CircuitInstruction gate(std::string_view name, bool rotation) {
    circuitcore::CircuitInstruction made;
    made.name = name;
    made.rotation = rotation;
    return made;
}

// RX (rotation), H, RY (rotation), U3 (rotation), each rotation holding 9.0.
CircuitData mixed_rotations() {
    CircuitData circuit;
    // Naming std::pair in the first entry gives the list its element type; the plain braces after
    // it are converted to that type.
    for (auto [name, rotation] :
         {std::pair{"RX", true}, {"H", false}, {"RY", true}, {"U3", true}}) {
        circuit.gates.push_back(gate(name, rotation));
        if (rotation) {
            circuit.gates.back().param.values = 9.0;
        }
    }
    return circuit;
}

// An object counted as a Python side would count it, which notes the binding state of
// `watched` when its last reference goes.
struct Counted {
    // Starts with the reference of its creator, which ForeignReference::adopt takes over without
    // adding one; a bound tensor therefore still counts 1.
    int references = 1;
    const CircuitData* watched = nullptr;
    // Starts as true, so a false found later proves that the last release ran while the circuit
    // was already marked unbound.
    bool bound_at_release = true;
};

// Gives ForeignReference the two functions that add and drop a reference, and has to run before a
// case adopts its first object. Nothing is freed at zero, because the Counted objects live on the
// stack of the case.
void install_counting() {
    ForeignReference::install({[](void* object) { ++static_cast<Counted*>(object)->references; },
                               [](void* object) {
                                   auto* counted = static_cast<Counted*>(object);
                                   if (--counted->references == 0 && counted->watched) {
                                       // Looks into the watched circuit during the release, so
                                       // that circuit must still be alive when the last reference
                                       // goes.
                                       counted->bound_at_release = counted->watched->tensor_bound;
                                   }
                               }});
}

void loops_bind_values_into_rotation_gates_in_order() {
    const NoLeak no_leak;
    CircuitData circuit = mixed_rotations();
    circuitcore::bind_parameters_cpp(circuit, std::vector<double>{1.0, 2.0});
    CHECK(holds_single(circuit.gates[0].param.values, 1.0));
    // H takes no value from the sequence, so the 2.0 goes to RY. Its own parameter stays the empty
    // list that a new gate starts with.
    CHECK(holds_list(circuit.gates[1].param.values, {}));  // not a rotation: untouched
    CHECK(holds_single(circuit.gates[2].param.values, 2.0));
    CHECK(holds_single(circuit.gates[3].param.values, 9.0));  // past the last value
    // Four values for three rotations: 3.0, 4.0 and 5.0 go to gates 0, 2 and 3, and 6.0 finds no
    // gate.
    circuitcore::bind_parameters_cpp(circuit, std::vector<double>{3.0, 4.0, 5.0, 6.0});
    CHECK(holds_single(circuit.gates[3].param.values, 5.0));  // the surplus ignored
}

void loops_bind_batches_reusing_storage() {
    const NoLeak no_leak;
    CircuitData circuit = mixed_rotations();
    // Two lists for three rotations, so U3 keeps its 9.0. RX and RY change from a single value to
    // a list and take their blocks here.
    circuitcore::bind_parameters_cpp(circuit, std::vector{list_of(3, 1), list_of(3, 2)});
    CHECK(holds_list(circuit.gates[0].param.values, list_of(3, 1)));
    CHECK(holds_list(circuit.gates[2].param.values, list_of(3, 2)));
    CHECK(holds_single(circuit.gates[3].param.values, 9.0));
    const std::vector again = {list_of(3, 4), list_of(3, 5)};
    // Read after `again` is built. The new lists have the lengths already held, so the second
    // binding should write into the existing storage.
    const long before = allocations;
    circuitcore::bind_parameters_cpp(circuit, again);
    CHECK(allocations == before);
    CHECK(holds_list(circuit.gates[2].param.values, list_of(3, 5)));
}

void loops_release_the_bound_tensor_last_and_share_it_in_copies() {
    const NoLeak no_leak;
    install_counting();
    CircuitData circuit = mixed_rotations();
    Counted tensor{1, &circuit};
    circuitcore::bind_parameters_cpp_tensor(circuit, ForeignReference::adopt(&tensor));
    CHECK(circuit.tensor_bound && circuit.param_tensor.get() == &tensor);
    {
        const CircuitData copy = circuit;
        // Copying the circuit adds a reference to the same object instead of duplicating the
        // tensor; the end of the scope drops it again.
        CHECK(tensor.references == 2 && copy.param_tensor.get() == &tensor);
    }
    CHECK(tensor.references == 1);
    // Set by hand so that the binding of values below has a pointer and a shape to clear besides
    // the reference.
    circuit.tensor_ptr = 7;
    circuit.tensor_shape = {1, 2};
    circuitcore::bind_parameters_cpp(circuit, std::vector<double>{0.5});
    CHECK(tensor.references == 0 && !tensor.bound_at_release);  // the state was cleared first
    CHECK(!circuit.param_tensor && !circuit.tensor_bound && circuit.tensor_ptr == 0 &&
          circuit.tensor_shape.empty());
    Counted replaced{1, &circuit};
    circuitcore::bind_parameters_cpp_tensor(circuit, ForeignReference::adopt(&replaced));
    circuitcore::bind_parameters_cpp(circuit, 5, {2, 6}, 3);
    // Binding by pointer and shape drops the old reference too, but here tensor_bound is expected
    // to be set at that moment, unlike in the binding of values above.
    CHECK(replaced.references == 0 && replaced.bound_at_release && !circuit.param_tensor);
    CHECK(circuit.tensor_ptr == 5 && circuit.tensor_shape.size() == 2 && circuit.tensor_info == 3);
}

void loops_count_parameters_and_gates_by_exact_name() {
    const NoLeak no_leak;
    CircuitData circuit = mixed_rotations();  // arities 1, -, 1, 3
    CHECK(circuitcore::count_parameters_cpp(circuit) == 5);
    // With U3 no longer marked as a rotation, its 3 parameters drop out of the sum of 5: the flag
    // decides, not the name.
    circuit.gates[3].rotation = false;
    CHECK(circuitcore::count_parameters_cpp(circuit) == 2);
    // Names on both sides of the 8-byte word and of the inline limit, with a NUL.
    const std::vector<std::string> names = {
        "HH",        std::string("H\0", 2), "ISINGZZ",   "ISINGZZZ",
        "ISINGZZZZ", text_of(15),           text_of(16), text_of(40)};
    for (const std::string& name : names) {
        // Each name is added twice, so its count cannot be confused with the single H already in
        // the circuit.
        circuit.gates.push_back(gate(name, false));
        circuit.gates.push_back(gate(name, false));
    }
    // HH and the two-byte name of H and a NUL must not match. A comparison of zero-padded words
    // without the lengths would count the latter as well.
    CHECK(circuitcore::count_gate_cpp(circuit, "H") == 1);
    for (const std::string& name : names) {
        CHECK(circuitcore::count_gate_cpp(circuit, name) == 2);
    }
    CHECK(circuitcore::count_gate_cpp(circuit, "h") == 0);
    CHECK(circuitcore::count_gate_cpp(circuit, "") == 0);
}

circuitcore::TensorSizes two_by_six(const ForeignReference&) { return {2, 6}; }
circuitcore::TensorSizes never_read(const ForeignReference&) {
    // Given as the reader wherever the tensor should not be consulted; a call ends the case with
    // this message.
    throw Failure{"read a tensor that decides nothing"};
}

void loops_infer_batch_size_from_values_tensor_and_description() {
    const NoLeak no_leak;
    install_counting();
    CircuitData circuit = mixed_rotations();
    circuitcore::bind_parameters_cpp(circuit, std::vector{list_of(4), list_of(4), list_of(12)});
    CHECK(circuitcore::infer_batch_size_cpp(circuit, never_read) == 4);  // RX's 4 values
    Counted tensor;
    circuitcore::bind_parameters_cpp_tensor(circuit, ForeignReference::adopt(&tensor));
    CHECK(circuitcore::infer_batch_size_cpp(circuit, two_by_six) == 2);  // 6 over U3's 3
    circuitcore::bind_parameters_cpp(circuit, 1, {5, 9}, 0);
    // The last size, 9, over U3's 3 parameters gives 3; the 5 plays no part. The sizes come from
    // the description, so the reader is not called and the pointer value 1 merely has to be
    // non-null.
    CHECK(circuitcore::infer_batch_size_cpp(circuit, never_read) == 3);
    circuitcore::bind_parameters_cpp(circuit, 0, {5, 9}, 0);  // a null pointer: no batch
    CHECK(circuitcore::infer_batch_size_cpp(circuit, never_read) == 0);
    Counted unread;
    circuitcore::bind_parameters_cpp_tensor(circuit, ForeignReference::adopt(&unread));
    // Without a rotation gate there is nothing to divide by, so the answer is 0 and the bound
    // tensor is not read.
    for (auto& each : circuit.gates) {
        each.rotation = false;
    }
    CHECK(circuitcore::infer_batch_size_cpp(circuit, never_read) == 0);
    // `tensor` and `unread` are declared after the circuit and so destroyed before it. The circuit
    // must drop its reference here, or its destructor would count down on an object that is gone.
    circuitcore::clear_binding_state(circuit);
    CHECK(tensor.references == 0 && unread.references == 0);
}

// --- the snapshot codec --------------------------------------------------------------------

// Offsets that an int32 cannot hold: the columns are those of version 2, whose offsets are int64.
void codec_writes_offsets_past_int32_as_int64() {
    namespace columns = circuitcore::columns;
    const NoLeak no_leak;
    CircuitData circuit;
    {
        // Each name has 2^30 bytes. The block around it frees this third copy before the output
        // buffers of more than 2 GiB are taken.
        const std::string half(std::size_t{1} << 30, 'x');
        circuit.gates.push_back(gate(half, false));
        circuit.gates.push_back(gate(half, false));
    }
    const circuitcore::snapshot::ColumnSizes sizes = circuitcore::snapshot::column_sizes(circuit);
    CHECK(sizes.version == 2);
    // Two gates need three offsets, one start for each and a final end.
    CHECK(sizes.bytes[columns::name_offsets] == 3 * sizeof(std::int64_t));
    CHECK(sizes.bytes[columns::target_offsets] == 3 * sizeof(std::int64_t));
    std::array<std::unique_ptr<std::byte[]>, columns::kCount> buffers;
    std::array<std::byte*, columns::kCount> out;
    for (std::size_t id = 0; id < columns::kCount; ++id) {
        // A plain new[] leaves the bytes unset, where std::make_unique would first write zeros
        // over more than 2 GiB. The extra byte keeps an empty column from asking for a zero-sized
        // array.
        buffers[id].reset(new std::byte[sizes.bytes[id] + 1]);
        out[id] = buffers[id].get();
    }
    circuitcore::snapshot::to_columns(circuit, sizes, out);
    std::int64_t name_offsets[3];
    // Copied out because the column is a buffer of bytes, not an array of std::int64_t objects.
    std::memcpy(name_offsets, out[columns::name_offsets], sizeof name_offsets);
    // The end offset 2^31 is one more than the largest int32, 2147483647, so this circuit is just
    // big enough to need the wide offsets.
    CHECK(name_offsets[0] == 0 && name_offsets[1] == std::int64_t{1} << 30 &&
          name_offsets[2] == std::int64_t{1} << 31);
    CHECK(std::to_integer<char>(out[columns::name_data][(std::size_t{1} << 31) - 1]) == 'x');

    const circuitcore::snapshot::ColumnSizes small =
        circuitcore::snapshot::column_sizes(mixed_rotations());
    CHECK(small.version == columns::kFormatVersion);
    // Four gates give five offsets of 4 bytes each, 20 in all: a small circuit stays with the
    // narrow format.
    CHECK(small.bytes[columns::name_offsets] == 5 * sizeof(std::int32_t));
}

// --- the file's CRC-32 ------------------------------------------------------------------

std::span<const std::byte> bytes_of(std::string_view text) {
    return std::as_bytes(std::span(text));
}

// Values of the CRC-32 that zlib, PNG and Ethernet share.
void crc32_gives_the_check_values() {
    namespace snapshot = circuitcore::snapshot;
    const std::pair<std::string_view, std::uint32_t> known[] = {
        {"", 0x00000000},
        {"a", 0xe8b7be43},
        {"123456789", 0xcbf43926},
        {"The quick brown fox jumps over the lazy dog", 0x414fa339},
    };
    for (const auto& [text, crc] : known) {
        CHECK(snapshot::crc32_by_tables(0, bytes_of(text)) == crc);
        CHECK(snapshot::crc32(0, bytes_of(text)) == crc);
    }
    // Continued in two parts, split anywhere: the CRC of the whole.
    const std::string_view check = "123456789";
    // Splits 0 and 9 leave one part empty, which must pass the CRC through unchanged. The first
    // result goes back in as it is, so the caller has no inversion to undo between parts.
    for (std::size_t split = 0; split <= check.size(); ++split) {
        const std::uint32_t first = snapshot::crc32_by_tables(0, bytes_of(check.substr(0, split)));
        CHECK(snapshot::crc32_by_tables(first, bytes_of(check.substr(split))) == 0xcbf43926);
    }
    // 4096 bytes of 0xFF, through both ways.
    const std::string ones(4096, '\xff');
    CHECK(snapshot::crc32_by_tables(0, bytes_of(ones)) == 0xf154670a);
    CHECK(snapshot::crc32(0, bytes_of(ones)) == 0xf154670a);
}

// The tables and the folding agree on every length from 0 to 300, from every start within 16
// bytes, continued from another CRC too. Exit code 77: this CPU cannot fold, nothing compared.
void crc32_tables_and_folding_agree() {
    namespace snapshot = circuitcore::snapshot;
    // Checked before the loops because they call crc32_folded directly. std::exit leaves at once,
    // past the leak check in main.
    if (!snapshot::crc32_can_fold()) {
        std::fprintf(stderr, "this CPU has no carry-less multiply: nothing to compare\n");
        std::exit(77);
    }
    // The furthest slice starts at 15 and ends at 315, within the 316 bytes, so substr never
    // shortens one.
    std::string random(16 + 300, '\0');
    // A fixed starting state gives the same bytes in each run, so a mismatch can be repeated.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (char& byte : random) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Takes the top byte of the state, since the low bits of such a generator modulo 2^64
        // repeat after short periods.
        byte = static_cast<char>(state >> 56);
    }
    for (std::size_t start = 0; start < 16; ++start) {
        for (std::size_t size = 0; size <= 300; ++size) {
            const auto bytes = bytes_of(std::string_view(random).substr(start, size));
            for (const std::uint32_t from : {0u, 0xcbf43926u}) {
                const std::uint32_t by_tables = snapshot::crc32_by_tables(from, bytes);
                CHECK(snapshot::crc32(from, bytes) == by_tables);
                // The folding is called directly for whole 16-byte blocks from 64 bytes up, here
                // 64, 80 and so on to 288. crc32 has to handle the other lengths itself, as the
                // check above shows.
                if (size >= 64 && size % 16 == 0) {
                    CHECK(snapshot::crc32_folded(from, bytes) == by_tables);
                }
            }
        }
    }
}

// The names are what --list prints and what the command line is matched against. A case defined
// above runs only if it is entered here.
const Table kCases = {
    {"string_holds_every_length", string_holds_every_length},
    {"string_keeps_nuls_and_every_byte", string_keeps_nuls_and_every_byte},
    {"string_default_is_empty", string_default_is_empty},
    {"string_copies_are_deep", string_copies_are_deep},
    {"string_moves_leave_the_source_empty", string_moves_leave_the_source_empty},
    {"string_survives_self_assignment", string_survives_self_assignment},
    {"string_keeps_its_text_when_memory_runs_out", string_keeps_its_text_when_memory_runs_out},
    {"matrix_empty_is_a_null_pointer", matrix_empty_is_a_null_pointer},
    {"matrix_copies_moves_and_self_assignment", matrix_copies_moves_and_self_assignment},
    {"matrix_keeps_its_elements_when_memory_runs_out",
     matrix_keeps_its_elements_when_memory_runs_out},
    {"values_keep_single_and_list_apart", values_keep_single_and_list_apart},
    {"values_copies_moves_and_self_assignment", values_copies_moves_and_self_assignment},
    {"values_reuse_a_list_of_the_same_length", values_reuse_a_list_of_the_same_length},
    {"values_keep_what_they_hold_when_memory_runs_out",
     values_keep_what_they_hold_when_memory_runs_out},
    {"values_refuse_a_list_past_their_limit", values_refuse_a_list_past_their_limit},
    {"loops_bind_values_into_rotation_gates_in_order",
     loops_bind_values_into_rotation_gates_in_order},
    {"loops_bind_batches_reusing_storage", loops_bind_batches_reusing_storage},
    {"loops_release_the_bound_tensor_last_and_share_it_in_copies",
     loops_release_the_bound_tensor_last_and_share_it_in_copies},
    {"loops_count_parameters_and_gates_by_exact_name",
     loops_count_parameters_and_gates_by_exact_name},
    {"loops_infer_batch_size_from_values_tensor_and_description",
     loops_infer_batch_size_from_values_tensor_and_description},
    {"codec_writes_offsets_past_int32_as_int64", codec_writes_offsets_past_int32_as_int64},
    {"crc32_gives_the_check_values", crc32_gives_the_check_values},
    {"crc32_tables_and_folding_agree", crc32_tables_and_folding_agree},
};

}  // namespace

// Merges the tables, then lists the names or runs one case. Returns 0 when the case passes, 1 when
// it fails or leaks, and 2 for a wrong call or a name used twice.
int main(int argc, char** argv) {
    Table every = kCases;
    // The two iterators must belong to one container, so expression_cases has to yield the same
    // table at both calls. The same holds for plan_cases.
    every.insert(expression_cases().begin(), expression_cases().end());
    every.insert(plan_cases().begin(), plan_cases().end());
    for (const auto& [name, run] : native_cases::registered_cases()) {
        // emplace reports false when the name is taken. This runs before the arguments are looked
        // at, so a duplicate stops even --list.
        if (!every.emplace(name, run).second) {
            std::fprintf(stderr, "two cases are named %s\n", name.c_str());
            return 2;
        }
    }
    if (argc == 2 && std::string_view(argv[1]) == "--list") {
        for (const auto& [name, run] : every) {
            std::printf("%s\n", name.c_str());
        }
        return 0;
    }
    // A wrong number of arguments and an unknown name both end up as every.end(), and so share the
    // usage message.
    const auto found = argc == 2 ? every.find(argv[1]) : every.end();
    if (found == every.end()) {
        std::fprintf(stderr, "usage: %s --list | CASE\n", argv[0]);
        return 2;
    }
    try {
        // Read after the table is complete, so its own blocks do not count. Whatever a case leaves
        // alive, even in a static object, does count as a leak.
        const long before = live_blocks;
        found->second();
        if (live_blocks != before) {
            throw Failure{"blocks leaked: " + std::to_string(live_blocks - before)};
        }
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.what.c_str());
        return 1;
    }
    return 0;
}
