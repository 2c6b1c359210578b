// Cases for the circuit file (core/snapshot/file.h, crc32.h): what the header's parser
// refuses, the header's sizes against the file's, the checksum against a flipped bit, and a
// circuit saved and loaded back.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cases.h"
#include "core/records.h"
#include "core/snapshot/crc32.h"
#include "core/snapshot/file.h"

namespace {

namespace snapshot = circuitcore::snapshot;
using circuitcore::CircuitData;
using circuitcore::CircuitInstruction;
using circuitcore::Parameter;
using circuitcore::ParameterValues;
using native_cases::Failure;
using native_cases::thrown;
using Bytes = std::vector<std::byte>;

// Opens the messages for a header or sizes that make no sense. Messages about the format, version,
// columns or checksum do not start with it.
const std::string kDamaged = "not a circuit file, or a damaged one: ";
// Only load can report this: check_header does not read the data that the checksum covers.
const std::string kChecksumFails =
    "damaged circuit file: the checksum of its columns does not match";

// Copies exactly the view's characters, with no NUL after them, so a header built from this has
// the length its prefix claims.
Bytes bytes_of(std::string_view text) {
    const auto bytes = std::as_bytes(std::span(text));
    return {bytes.begin(), bytes.end()};
}

// The layout comes first because it gives the file's size: save writes into memory the caller
// provides and is handed the same layout the buffer was sized by.
Bytes saved(const CircuitData& circuit) {
    const snapshot::FileLayout layout = snapshot::file_layout(circuit);
    Bytes file(layout.bytes());
    snapshot::save(circuit, layout, file.data());
    return file;
}

// A file of the JSON `header` and `data`, whose first 8 bytes claim `claimed` header bytes.
Bytes file_claiming(std::uint64_t claimed, std::string_view header, const Bytes& data = {}) {
    // The prefix is copied in the machine's own byte order. `claimed` is deliberately not compared
    // with the header's real length, which lets a case build a prefix that lies.
    Bytes file(8);
    std::memcpy(file.data(), &claimed, 8);
    const Bytes json = bytes_of(header);
    file.insert(file.end(), json.begin(), json.end());
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// The truthful form: the prefix is the header's real length.
Bytes file_of(std::string_view header, const Bytes& data = {}) {
    return file_claiming(header.size(), header, data);
}

// Copied out by memcpy, which needs no alignment of the bytes. The file must hold at least 8.
std::uint64_t header_size(const Bytes& file) {
    std::uint64_t size = 0;
    std::memcpy(&size, file.data(), 8);
    return size;
}

// A saved file's JSON, without the spaces that pad it, and its data.
std::string json_of(const Bytes& file) {
    std::string json(reinterpret_cast<const char*>(file.data()) + 8, header_size(file));
    // Erases from just after the last character that is not a space. If there were none, npos + 1
    // wraps to 0 and the whole string goes.
    json.erase(json.find_last_not_of(' ') + 1);
    return json;
}

Bytes data_of(const Bytes& file) {
    // Skips the prefix and the header with its padding, so this is the right start even though
    // json_of drops the spaces. Iterators move by a signed distance, hence the cast.
    return {file.begin() + static_cast<std::ptrdiff_t>(8 + header_size(file)), file.end()};
}

// --- a circuit with every field set --------------------------------------------------------

ParameterValues list(std::vector<double> values) { return ParameterValues::list_of(values); }

// A plain double passed as `values` becomes a single value; list() has to be used to get a list,
// even one of a single element.
Parameter parameter(std::string_view name, ParameterValues values) {
    Parameter made;
    made.name = name;
    made.values = std::move(values);
    return made;
}

// Each kind of field gets a value that a careless column would lose: a single value, a list and an
// empty list, named and unnamed parameters, a gate with controls and a matrix beside gates without
// them.
CircuitData full_circuit() {
    CircuitData circuit;
    circuit.num_qubits = 5;
    // Each gate is filled in before the next is added, since growing the list can move its
    // elements and leave this reference dangling.
    CircuitInstruction& rx = circuit.gates.emplace_back();
    rx.name = "RX";
    rx.target.push_back(0);
    rx.param = parameter("theta", 0.5);
    rx.rotation = true;
    CircuitInstruction& wide = circuit.gates.emplace_back();
    // 33 characters, so that a long name is stored as well as the short ones.
    wide.name = "a_gate_name_past_the_inline_limit";
    // One part is -0.0, which == would not tell from 0.0; the comparison by bytes does.
    const std::complex<double> matrix[] = {{1.0, 0.0}, {0.0, -1.0}, {-0.0, 0.5}};
    wide.matrix = std::span<const std::complex<double>>(matrix);
    wide.target.push_back(1);
    wide.target.push_back(2);
    wide.ctrl.push_back(3);
    wide.param = parameter("", list({1.0, -0.0, 3.0}));
    wide.rotation = true;
    wide.dagger = true;
    wide.control_states = "10";
    CircuitInstruction& h = circuit.gates.emplace_back();
    h.name = "H";
    // The largest 32-bit value, far past the circuit's 5 qubits. It must come back unchanged, so a
    // file keeps a qubit's number as it is and does not hold it against num_qubits.
    h.target.push_back(4294967295u);
    circuit.parameters.name = "vector";
    circuit.parameters.number = 7;
    // The empty list must come back as a list without values, not as a single value or as nothing.
    circuit.parameters.paras = {parameter("p0", -1.5), parameter("p1", list({})),
                                parameter("", list({0.25, 0.75}))};
    // A raw tensor description, which a file does not carry.
    circuit.tensor_ptr = 5;
    // Set to something other than the defaults, so binding_cleared can show that a loaded circuit
    // starts without them.
    circuit.tensor_shape = {1, 2};
    circuit.tensor_info = 3;
    return circuit;
}

// Bit for bit (-0.0 is not 0.0); an empty span's data may be null.
template <typename T>
bool same_bytes(std::span<const T> a, std::span<const T> b) {
    // The sizes are compared first, so memcmp reads only bytes that both spans hold.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

bool same_values(const ParameterValues& a, const ParameterValues& b) {
    const auto held = [](const ParameterValues& v) {
        return v.is_list() ? v.list() : v.single_as_span();
    };
    // A single 0.5 and a list of one 0.5 give equal spans, so the kind is compared too.
    return a.is_list() == b.is_list() && same_bytes(held(a), held(b));
}

bool same_parameter(const Parameter& a, const Parameter& b) {
    return a.name.view() == b.name.view() && same_values(a.values, b.values);
}

// Stricter than a comparison of names and qubits: the matrix, the parameter's name and the control
// states count as well, since a file must carry them all.
bool same_gate(const CircuitInstruction& a, const CircuitInstruction& b) {
    return a.name.view() == b.name.view() && same_bytes(a.matrix.span(), b.matrix.span()) &&
           std::equal(a.target.begin(), a.target.end(), b.target.begin(), b.target.end()) &&
           std::equal(a.ctrl.begin(), a.ctrl.end(), b.ctrl.begin(), b.ctrl.end()) &&
           same_parameter(a.param, b.param) && a.rotation == b.rotation && a.dagger == b.dagger &&
           a.control_states.view() == b.control_states.view();
}

// Every field, values to the bit; the binding state is not compared.
bool same_circuit(const CircuitData& a, const CircuitData& b) {
    return a.num_qubits == b.num_qubits &&
           std::equal(a.gates.begin(), a.gates.end(), b.gates.begin(), b.gates.end(), same_gate) &&
           a.parameters.name.view() == b.parameters.name.view() &&
           a.parameters.number == b.parameters.number &&
           std::equal(a.parameters.paras.begin(), a.parameters.paras.end(),
                      b.parameters.paras.begin(), b.parameters.paras.end(), same_parameter);
}

// Kept apart from same_circuit because the saved circuit has these fields set and the loaded one
// must not.
bool binding_cleared(const CircuitData& circuit) {
    return !circuit.tensor_bound && !circuit.param_tensor && circuit.tensor_ptr == 0 &&
           circuit.tensor_shape.empty() && circuit.tensor_info == 0;
}

// --- cases ---------------------------------------------------------------------------------

void snapshot_file_saves_and_loads_every_field() {
    const CircuitData circuit = full_circuit();
    const Bytes file = saved(circuit);
    const CircuitData loaded = snapshot::load(file);
    CHECK(same_circuit(loaded, circuit) && binding_cleared(loaded));
    // Also shows that the raw tensor description has no influence on the bytes: `circuit` has one
    // and `loaded` does not.
    CHECK(saved(loaded) == file);  // the same circuit, the same bytes
    const snapshot::CheckedHeader checked = snapshot::check_header(file);
    // "crc32:" takes 6 of the 14 characters and leaves 8, as many as 32 bits need in hexadecimal.
    CHECK(checked.version == 3 && checked.checksum.starts_with("crc32:") &&
          checked.checksum.size() == 14);
    // The second way to load, in two steps: the header is checked first, then the columns are read
    // through the result. The file's bytes must still be there for the second step.
    CHECK(same_circuit(snapshot::load(checked), circuit));
    const CircuitData empty;
    // With no gates and no parameters the columns have nothing in them, and the file must still
    // load.
    CHECK(same_circuit(snapshot::load(saved(empty)), empty));
}

struct Refused {
    // The JSON alone; file_of puts the length before it.
    std::string header;
    std::size_t data_bytes;  // of zeros after the header
    std::string message;
};

// Both entry points must refuse with the same message, so load cannot let through what
// check_header rejects.
void check_refused(const Bytes& file, const std::string& message) {
    thrown<std::invalid_argument>([&] { snapshot::check_header(file); }, message);
    thrown<std::invalid_argument>([&] { snapshot::load(file); }, message);
}

void snapshot_file_header_parser_refusals() {
    // Metadata that gets past the format, version and checksum tests, so the rows that use it are
    // refused for their columns.
    const std::string meta =
        R"("__metadata__":{"checksum":"","format":"circuitcore.circuit","version":"3"})";
    const std::string versions = "; this circuitcore reads versions 1 to 3";
    // Some rows rest on their numbers. 99999999999999999999 is past 2^64 - 1. The shape
    // [4294967296,4294967296] multiplies to 2^64, which would wrap to 0 and seem to match its 0
    // bytes. An I64 of shape [1] needs 8 bytes and is given 4. For the gap, 's' ends at 1 and 't'
    // starts at 2; for the overlap, 's' ends at 2 and 't' starts at 1. Version '13' must not pass
    // for version 1 or 3 by one of its digits.
    const Refused table[] = {
        {"[]", 0, kDamaged + "the header is not the JSON safetensors writes (expected '{')"},
        {"{} x", 0, kDamaged + "the header goes on after its object"},
        {R"({"__metadata__":{},"__metadata__":{}})", 0,
         kDamaged + "the header names '__metadata__' twice"},
        {R"({"__metadata__":{"format":"a","format":"b"}})", 0,
         kDamaged + "the header names 'format' twice"},
        {R"({"t":{"dtype":"U8","shape":[0],"data_offsets":[0,0],"dtype":"U8"}})", 0,
         kDamaged + "the header names 'dtype' twice"},
        {R"({"t":{"dtype":"U8","shape":[0]}})", 0,
         kDamaged + "a tensor lacks its dtype, shape or data_offsets"},
        {R"({"t":{"dtype":"U8","shape":[0],"data_offsets":[0]}})", 0,
         kDamaged + "data_offsets is not two numbers"},
        {R"({"t":{"kind":"U8"}})", 0, kDamaged + "a tensor has the field 'kind'"},
        {R"({"t":{"dtype":"U8","shape":[01],"data_offsets":[0,0]}})", 0,
         kDamaged + "not a whole number"},
        {R"({"t":{"dtype":"U8","shape":[-1],"data_offsets":[0,0]}})", 0,
         kDamaged + "not a whole number"},
        {R"({"t":{"dtype":"U8","shape":[99999999999999999999],"data_offsets":[0,0]}})", 0,
         kDamaged + "a number too large"},
        {"{\"a\x01\":{}}", 0, kDamaged + "a control character in a string"},
        {R"({"a\u0041":{}})", 0, kDamaged + "an escape that is not JSON's"},
        {R"({"t":{"dtype":"U8","shape":[0],"data_offsets":[1,0]}})", 1,
         kDamaged + "the tensor 't' ends before it starts"},
        {R"({"t":{"dtype":"U8","shape":[3],"data_offsets":[0,2]}})", 2,
         kDamaged + "the tensor 't' has a shape that does not match its bytes"},
        {R"({"t":{"dtype":"I64","shape":[1],"data_offsets":[0,4]}})", 4,
         kDamaged + "the tensor 't' has a shape that does not match its bytes"},
        {R"({"t":{"dtype":"U8","shape":[4294967296,4294967296],"data_offsets":[0,0]}})", 0,
         kDamaged + "the tensor 't' is too large"},
        {R"({"s":{"dtype":"U8","shape":[1],"data_offsets":[0,1]},)"
         R"("t":{"dtype":"U8","shape":[1],"data_offsets":[2,3]}})",
         3, kDamaged + "the tensors' data_offsets leave a gap or overlap"},
        {R"({"s":{"dtype":"U8","shape":[2],"data_offsets":[0,2]},)"
         R"("t":{"dtype":"U8","shape":[2],"data_offsets":[1,3]}})",
         3, kDamaged + "the tensors' data_offsets leave a gap or overlap"},
        {R"({"t":{"dtype":"U8","shape":[1],"data_offsets":[0,1]}})", 2,
         kDamaged + "the tensors' data_offsets do not end at the end of the file"},
        {"{}", 0, "not a circuit file: its format is None, not 'circuitcore.circuit'"},
        {R"({"__metadata__":{"format":"other"}})", 0,
         "not a circuit file: its format is 'other', not 'circuitcore.circuit'"},
        {R"({"__metadata__":{"format":"circuitcore.circuit"}})", 0,
         "circuit file of version None" + versions},
        {R"({"__metadata__":{"format":"circuitcore.circuit","version":"4"}})", 0,
         "circuit file of version '4'" + versions},
        {R"({"__metadata__":{"format":"circuitcore.circuit","version":"0"}})", 0,
         "circuit file of version '0'" + versions},
        {R"({"__metadata__":{"format":"circuitcore.circuit","version":"13"}})", 0,
         "circuit file of version '13'" + versions},
        {R"({"__metadata__":{"format":"circuitcore.circuit","version":"3"}})", 0,
         "damaged circuit file: it has no checksum"},
        {"{" + meta + R"(,"extra":{"dtype":"U8","shape":[0],"data_offsets":[0,0]},)" +
             R"("more":{"dtype":"U8","shape":[0],"data_offsets":[0,0]}})",
         0, "unknown columns: 'extra', 'more'"},
        {"{" + meta + "}", 0, "column 'num_qubits' is missing"},
        {"{" + meta + R"(,"num_qubits":{"dtype":"I32","shape":[1],"data_offsets":[0,4]}})", 4,
         "column 'num_qubits' is I32 of shape [1], not 1-D I64"},
        {"{" + meta + R"(,"num_qubits":{"dtype":"I64","shape":[1,1],"data_offsets":[0,8]}})", 8,
         "column 'num_qubits' is I64 of shape [1, 1], not 1-D I64"},
    };
    for (const Refused& refused : table) {
        // Bytes(n) holds n zeros; the header is refused before their contents matter.
        check_refused(file_of(refused.header, Bytes(refused.data_bytes)), refused.message);
    }
    // A file of version 3 whose header names another version, whose columns' types differ.
    const Bytes file = saved(full_circuit());
    const std::string json = json_of(file);
    // The digit stands 11 characters into the match: 9 for the quoted word, one for the colon and
    // one for the opening quote.
    const std::size_t digit = json.find(R"("version":"3")") + 11;
    for (const auto& [version, message] :
         {std::pair{'2', "column 'name_offsets' is I32 of shape [4], not 1-D I64"},
          std::pair{'1', "column 'num_qubits' is I64 of shape [1], not 1-D U32"}}) {
        std::string other = json;
        // One digit replaces another, so the header keeps its length and the offsets stay right.
        // Only the types expected for that version differ, and that is what the message must name.
        other[digit] = version;
        check_refused(file_of(other, data_of(file)), message);
    }
}

// Truncated anywhere, longer, or with a length prefix that lies, a file is refused by its
// sizes; the header is read without a byte of the data.
void snapshot_file_header_checked_against_the_file_size() {
    const Bytes file = saved(full_circuit());
    const std::size_t data_start = 8 + header_size(file);
    // Stops one short of the full size, which would load. The message depends on where the cut
    // falls: nothing at all, inside the 8-byte prefix, inside the header, or inside the data.
    for (std::size_t size = 0; size < file.size(); ++size) {
        std::string message = "not a circuit file: it is empty";
        if (size >= data_start) {
            // The header is whole here, but its offsets reach past the cut.
            message = kDamaged + "the tensors' data_offsets do not end at the end of the file";
        } else if (size >= 8) {
            message = kDamaged + "the header claims more than the file holds";
        } else if (size > 0) {
            message = kDamaged + "it is shorter than the header's length";
        }
        // A view of the first `size` bytes, so no copy is made for each length.
        thrown<std::invalid_argument>([&] { snapshot::check_header(std::span(file).first(size)); },
                                      message);
    }
    Bytes longer = file;
    longer.push_back(std::byte{0});
    check_refused(longer, kDamaged + "the tensors' data_offsets do not end at the end of the file");
    const std::string json = json_of(file);
    const Bytes data = data_of(file);
    // A length of 2^63 would be negative as a signed number and is far beyond any file here; it
    // must be refused by comparison with the size, not added to a pointer.
    check_refused(file_claiming(std::uint64_t{1} << 63, json, data),
                  kDamaged + "the header claims more than the file holds");
    // Spaces after the object are the header's; the data starts where the prefix says.
    CHECK(same_circuit(snapshot::load(file_of(json + "   ", data)), full_circuit()));
    // Two of the three spaces are claimed, so the third counts as data, which is then one byte
    // longer than the offsets say.
    check_refused(file_claiming(json.size() + 2, json + "   ", data),
                  kDamaged + "the tensors' data_offsets do not end at the end of the file");
    // With no padding, the one extra byte claimed is the first byte of the data, which the parser
    // meets after the closing brace.
    check_refused(file_claiming(json.size() + 1, json, data),
                  kDamaged + "the header goes on after its object");

    // The header fills the first page; the data's pages cannot be read while it is checked.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // One page for the header, then the data rounded up to whole pages: with pages of 4096 bytes,
    // 500 bytes of data take one more page, 8192 in all. Protection can be changed only by whole
    // pages.
    const std::size_t mapped = page + (data.size() + page - 1) / page * page;
    const native_cases::MappedPages pages(mapped, PROT_READ | PROT_WRITE);
    if (pages.start == nullptr) {
        throw Failure{"no address range for the case"};
    }
    std::byte* bytes = pages.start;
    // Must hold before the next line, where page - 8 - json.size() is unsigned and would wrap to a
    // huge count of spaces.
    CHECK(8 + json.size() <= page);
    // The padding makes the prefix and header exactly one page long, so the data begins on the
    // page boundary.
    const Bytes head = file_of(json + std::string(page - 8 - json.size(), ' '));
    std::memcpy(bytes, head.data(), page);
    std::memcpy(bytes + page, data.data(), data.size());
    // From here a read of the data would stop the program with a fault, so simply getting past
    // check_header is the proof.
    CHECK(mprotect(bytes + page, mapped - page, PROT_NONE) == 0);
    const snapshot::CheckedHeader checked = snapshot::check_header({bytes, page + data.size()});
    // The data is made readable again before load, which does read it through the checked header.
    CHECK(mprotect(bytes + page, mapped - page, PROT_READ) == 0);
    CHECK(same_circuit(snapshot::load(checked), full_circuit()));
}

// A CRC-32 changes with any one bit, by the tables and by folding; so a file whose data has a
// bit flipped is refused by its checksum before any column is read, and one whose header or
// prefix has one flipped is refused too.
void snapshot_file_checksum_catches_every_flipped_bit() {
    Bytes random(300);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::byte& byte : random) {
        // The start is fixed, so each run tests the same bytes. The top 8 bits are kept because
        // the low bits of a generator of this kind repeat after short periods.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        byte = static_cast<std::byte>(state >> 56);
    }
    const std::uint32_t crc = snapshot::crc32(0, random);
    // The two ways of computing must agree before either is used to judge the flips.
    CHECK(snapshot::crc32_by_tables(0, random) == crc);
    for (std::size_t bit = 0; bit < random.size() * 8; ++bit) {
        random[bit / 8] ^= std::byte(1u << (bit % 8));
        CHECK(snapshot::crc32(0, random) != crc && snapshot::crc32_by_tables(0, random) != crc);
        // The same XOR again restores the bit, so each round differs from the original in one bit
        // only.
        random[bit / 8] ^= std::byte(1u << (bit % 8));
    }

    Bytes file = saved(full_circuit());
    const std::size_t data_start = 8 + header_size(file);
    // Goes over the whole file: the length prefix, the header with its padding, and the data.
    for (std::size_t bit = 0; bit < file.size() * 8; ++bit) {
        file[bit / 8] ^= std::byte(1u << (bit % 8));
        if (bit / 8 >= data_start) {
            // The header is intact in this branch, so the checksum is the one thing that can fail
            // and the exact message is known.
            thrown<std::invalid_argument>([&] { snapshot::load(file); }, kChecksumFails);
        } else {
            try {
                snapshot::load(file);
                // Reached only if load accepted the file. It is thrown inside the try, so it
                // relies on Failure not being an std::invalid_argument, which the handler below
                // would swallow.
                throw Failure{"a flipped bit " + std::to_string(bit) + " of the header loaded"};
            } catch (const std::invalid_argument&) {
            }
        }
        file[bit / 8] ^= std::byte(1u << (bit % 8));
    }
    // With all the bits put back the file loads again, so each refusal above came from its one
    // flipped bit.
    CHECK(same_circuit(snapshot::load(file), full_circuit()));
}

// Binds each case's name to its function. The unnamed namespace lets this object and helpers such
// as same_gate share their names with those of another file of cases.
const native_cases::RegisterCases registered{
    {"snapshot_file_saves_and_loads_every_field", snapshot_file_saves_and_loads_every_field},
    {"snapshot_file_header_parser_refusals", snapshot_file_header_parser_refusals},
    {"snapshot_file_header_checked_against_the_file_size",
     snapshot_file_header_checked_against_the_file_size},
    {"snapshot_file_checksum_catches_every_flipped_bit",
     snapshot_file_checksum_catches_every_flipped_bit},
};

}  // namespace
