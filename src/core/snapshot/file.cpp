/*
 * Lays out, writes, checks and reads a circuit file: a length, a JSON header and the columns'
 * bytes. For writing, file_layout fixes the sizes, offsets and header text, and save then fills
 * the caller's buffer and puts the checksum into the header last. For reading, check_header parses
 * the header, proves that the offsets fit the data and makes a view of each column; load compares
 * the checksum before from_columns reads those views. The views point into the caller's bytes,
 * which must stay in place until load returns.
 */
#include "core/snapshot/file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/snapshot/crc32.h"

namespace circuitcore::snapshot {

namespace {

using namespace columns;

constexpr std::string_view kFormat = "circuitcore.circuit";
constexpr std::string_view kChecksumPrefix = "crc32:";

// For faults of the file's structure. Checks that can say something more exact throw the same
// exception type themselves, so callers need to catch only one.
[[noreturn]] void damaged(const std::string& why) {
    throw std::invalid_argument("not a circuit file, or a damaged one: " + why);
}

// CRC-32 of each column's name, dtype, byte count and bytes, in the table's order: 8 hex digits.
std::string checksum(const std::array<std::span<const std::byte>, kCount>& data, int version) {
    std::uint32_t crc = 0;
    for (const Column& column : kColumns) {
        const std::span<const std::byte> bytes = data[column.id];
        // The label puts the column boundaries and types under the checksum too: moving a byte
        // from one column to its neighbour changes both counts. An empty column still adds its
        // label.
        const std::string label = std::string(column.name) + ":" +
                                  type_of(element_in_version(column.id, version)).file_dtype + ":" +
                                  std::to_string(bytes.size()) + ";";
        // The inner call covers the label and the outer one carries on from it with the bytes.
        crc = crc32(crc32(crc, std::as_bytes(std::span(label))), bytes);
    }
    // Eight digits and the terminating null. Leading zeros are kept, as save overwrites exactly
    // eight placeholder digits.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(crc));
    return digits;
}

// ---- the header, a JSON object; only what safetensors writes is accepted ----

struct Entry {
    std::string dtype;
    std::vector<std::uint64_t> shape;
    // Offsets count from the start of the data section, after the header, and `end` is one past
    // the last byte.
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

struct Header {
    std::map<std::string, std::string> metadata;
    std::map<std::string, Entry> tensors;
};

// A recursive-descent parser over text it does not own, for one pass: every method moves at_
// forward and throws at the first fault. Each read of *at_ comes after a test against end_, since
// the text has no terminator.
class Parser {
public:
    Parser(const char* begin, const char* end) : at_(begin), end_(end) {}

    Header header() {
        Header parsed;
        members([&](std::string key) {
            if (key == "__metadata__") {
                members([&](std::string name) { parsed.metadata[std::move(name)] = string(); });
                return;
            }
            // The entry is in the map before its fields are read; a faulty one cannot get out,
            // because damaged() throws the whole header away.
            Entry& entry = parsed.tensors[std::move(key)];
            // One bit per field, so 1 + 2 + 4 = 7 means all three were there. Order does not
            // matter, and members() has already refused a repeated field.
            int seen = 0;
            members([&](std::string field) {
                if (field == "dtype") {
                    entry.dtype = string();
                    seen |= 1;
                } else if (field == "shape") {
                    entry.shape = numbers();
                    seen |= 2;
                } else if (field == "data_offsets") {
                    const std::vector<std::uint64_t> offsets = numbers();
                    if (offsets.size() != 2) {
                        damaged("data_offsets is not two numbers");
                    }
                    entry.begin = offsets[0];
                    entry.end = offsets[1];
                    seen |= 4;
                } else {
                    damaged("a tensor has the field '" + field + "'");
                }
            });
            if (seen != 7) {
                damaged("a tensor lacks its dtype, shape or data_offsets");
            }
        });
        // Blanks after the object are accepted because file_layout pads the header with them.
        space();
        if (at_ != end_) {
            damaged("the header goes on after its object");
        }
        return parsed;
    }

private:
    void space() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) {
            ++at_;
        }
    }
    void expect(char c) {
        space();
        if (at_ == end_ || *at_ != c) {
            damaged(std::string("the header is not the JSON safetensors writes (expected '") + c +
                    "')");
        }
        ++at_;
    }
    // Skips blanks and looks, but leaves the character unread.
    bool next_is(char c) {
        space();
        return at_ != end_ && *at_ == c;
    }
    // `item` reads each element between `open` and `close`, the elements separated by commas.
    template <typename Item>
    void sequence(char open, char close, Item&& item) {
        expect(open);
        if (next_is(close)) {
            ++at_;
            return;
        }
        // A comma commits to another item, so a trailing one, as in [1,], is refused by the item's
        // own reader. The ++at_ in the condition consumes the comma; the pointer it yields is
        // never null.
        do {
            item();
        } while (next_is(',') && ++at_);
        expect(close);
    }
    // An object; `member` reads each value after its key. A key seen twice is refused.
    template <typename Member>
    void members(Member&& member) {
        // One set for each object, so that every tensor can have its own "dtype".
        std::set<std::string> keys;
        sequence('{', '}', [&] {
            std::string key = string();
            if (!keys.insert(key).second) {
                damaged("the header names '" + key + "' twice");
            }
            expect(':');
            member(std::move(key));
        });
    }
    std::string string() {
        expect('"');
        std::string text;
        // Each round copies a run of plain characters in one go, then decodes one escape.
        while (at_ != end_ && *at_ != '"') {
            const char* plain = at_;
            // The cast to unsigned lets bytes from 0x80 up through; as negative chars they would
            // count as control characters.
            while (at_ != end_ && *at_ != '"' && *at_ != '\\' &&
                   static_cast<unsigned char>(*at_) >= 0x20) {
                ++at_;
            }
            text.append(plain, at_);
            if (at_ == end_ || *at_ == '"') {
                break;
            }
            // The run stopped inside the text at neither a quote nor the end, so this is a
            // backslash or a control character.
            if (*at_++ != '\\') {
                damaged("a control character in a string");
            }
            const char* escapes = "\"\\/bfnrt";
            // strchr also matches the terminating null of `escapes`, so a zero byte after the
            // backslash gives a non-null pointer; the test of *escape below catches it.
            const char* escape = at_ == end_ ? nullptr : std::strchr(escapes, *at_++);
            if (escape == nullptr || *escape == '\0') {
                damaged("an escape that is not JSON's");  // \\u is not written by safetensors
            }
            // Both strings list the escapes in the same order: 'n' is at index 5 of the first and
            // the newline at index 5 of the second. An addition must go at the same place in both.
            text += "\"\\/\b\f\n\r\t"[escape - escapes];
        }
        // Text that ends inside a string is refused here.
        expect('"');
        return text;
    }
    std::vector<std::uint64_t> numbers() {
        std::vector<std::uint64_t> values;
        sequence('[', ']', [&] {
            space();
            const char* first = at_;
            std::uint64_t value = 0;
            while (at_ != end_ && *at_ >= '0' && *at_ <= '9') {
                // Tested before the multiplication: ten times 2^60 plus 9 still fits in 64 bits,
                // so the value cannot wrap.
                if (value > (std::uint64_t{1} << 60)) {
                    damaged("a number too large");
                }
                value = value * 10 + static_cast<std::uint64_t>(*at_++ - '0');
            }
            // Refuses a missing number, a sign and leading zeros: 0 passes, 07 does not. A
            // fraction such as 1.5 stops at the point, where sequence() then finds neither a comma
            // nor the bracket.
            if (at_ == first || (*first == '0' && at_ - first > 1)) {
                damaged("not a whole number");
            }
            values.push_back(value);
        });
        return values;
    }

    const char* at_;
    const char* end_;
};

// Returns the file's version. The format is tested first, so that a safetensors file of another
// kind is called that and not a wrong version.
int check_metadata(const std::map<std::string, std::string>& metadata) {
    // The quotes keep a missing key apart from a key whose value is the text None.
    const auto quoted = [&](const char* key) {  // the value in quotes, or None
        const auto found = metadata.find(key);
        return found == metadata.end() ? std::string("None") : "'" + found->second + "'";
    };
    const std::string format = "'" + std::string(kFormat) + "'";
    if (quoted("format") != format) {
        throw std::invalid_argument("not a circuit file: its format is " + quoted("format") +
                                    ", not " + format);
    }
    const std::string version = quoted("version");
    // Three characters are two quotes and one digit. A missing version (None) and '12' both have
    // four, so they give 0 and are refused, as is a lone character outside the known range.
    const int known = version.size() == 3 ? version[1] - '0' : 0;  // '1' to '9'
    if (known < 1 || known > kFormatVersion) {
        throw std::invalid_argument("circuit file of version " + version +
                                    "; this circuitcore reads versions 1 to " +
                                    std::to_string(kFormatVersion));
    }
    // Only its presence is tested here; load compares the value. check_header relies on this test
    // when it reads the key with at().
    if (!metadata.contains("checksum")) {
        throw std::invalid_argument("damaged circuit file: it has no checksum");
    }
    return known;
}

std::string shape_text(const std::vector<std::uint64_t>& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        text += (i ? ", " : "") + std::to_string(shape[i]);
    }
    return text + "]";
}

// The data section as safetensors checks it: the tensors, by offset, fill it without gap or
// overlap, and each holds as many bytes as its shape and dtype say.
void check_data_offsets(const Header& header, std::size_t data_bytes) {
    std::vector<const Entry*> by_offset;
    for (const auto& [name, entry] : header.tensors) {
        if (entry.begin > entry.end) {
            damaged("the tensor '" + name + "' ends before it starts");
        }
        // A dtype not in the table has no element size to check against, so only its offsets are
        // checked here; check_header compares the dtype itself later.
        const auto type =
            std::find_if(std::begin(kElementTypes), std::end(kElementTypes),
                         [&](const ElementType& t) { return entry.dtype == t.file_dtype; });
        if (type != std::end(kElementTypes)) {
            std::uint64_t elements = 1;
            for (std::uint64_t extent : entry.shape) {
                // Tests by division that the product fits before it is formed; an extent of 0 must
                // skip the division.
                if (extent != 0 && elements > UINT64_MAX / extent) {
                    damaged("the tensor '" + name + "' is too large");
                }
                elements *= extent;
            }
            // The division comes first so that the product after it cannot overflow. The product
            // then catches a remainder: shape [2] of 8-byte elements over 20 bytes passes the
            // first test, as 20 / 8 is 2, but 16 is not 20.
            if (elements > (entry.end - entry.begin) / type->bytes ||
                elements * type->bytes != entry.end - entry.begin) {
                damaged("the tensor '" + name + "' has a shape that does not match its bytes");
            }
        }
        by_offset.push_back(&entry);
    }
    // An empty tensor starts where the next one does and must come first: 8 to 8 before 8 to 16.
    // The other way round, `reached` would be 16 when the empty one is met, and a sound file would
    // be refused.
    std::sort(by_offset.begin(), by_offset.end(), [](const Entry* a, const Entry* b) {
        return a->begin < b->begin || (a->begin == b->begin && a->end < b->end);
    });
    std::uint64_t reached = 0;
    for (const Entry* entry : by_offset) {
        if (entry->begin != reached) {
            damaged("the tensors' data_offsets leave a gap or overlap");
        }
        reached = entry->end;
    }
    // Bytes after the last tensor are refused, and so is a tensor that runs past the file. With no
    // tensors, only an empty data section passes.
    if (reached != data_bytes) {
        damaged("the tensors' data_offsets do not end at the end of the file");
    }
}

}  // namespace

std::size_t FileLayout::bytes() const {
    // Starting from header.size() also makes the sum a size_t, where a plain 0 would add up in
    // int.
    return std::accumulate(sizes.bytes.begin(), sizes.bytes.end(), header.size());
}

FileLayout file_layout(const CircuitData& circuit) {
    FileLayout layout{column_sizes(circuit), {}, {}};
    // Widest elements first: every column then starts aligned, as the header is padded to 8.
    std::size_t offset = 0;
    // A column's element type can depend on the version that column_sizes chose, so types are
    // looked up through this throughout.
    const auto type = [&](Id id) { return type_of(element_in_version(id, layout.sizes.version)); };
    // Each column is placed in the pass of its own width. A new element width must be added here,
    // or its columns would keep offset 0.
    for (std::size_t width : {8, 4, 1}) {
        for (const Column& column : kColumns) {
            if (type(column.id).bytes == width) {
                layout.offsets[column.id] = offset;
                offset += layout.sizes.bytes[column.id];
            }
        }
    }
    // Keys sorted, so that the same circuit gives the same bytes.
    std::array<std::size_t, kCount> by_name;
    // Sorts indices, not columns: each one still finds its size, offset and name in the arrays
    // kept by id.
    std::iota(by_name.begin(), by_name.end(), 0);
    std::sort(by_name.begin(), by_name.end(), [](std::size_t a, std::size_t b) {
        return std::string_view(kColumns[a].name) < std::string_view(kColumns[b].name);
    });
    // The zeros hold the checksum's place. save overwrites them with as many digits, so neither
    // the header's length nor an offset changes.
    std::string json = "{\"__metadata__\":{\"checksum\":\"" + std::string(kChecksumPrefix) +
                       "00000000\",\"format\":\"" + std::string(kFormat) + "\",\"version\":\"" +
                       std::to_string(layout.sizes.version) + "\"}";
    for (std::size_t id : by_name) {
        const std::size_t bytes = layout.sizes.bytes[id];
        json += ",\"" + std::string(kColumns[id].name) + "\":{\"dtype\":\"" +
                type(Id(id)).file_dtype + "\",\"shape\":[" +
                std::to_string(bytes / type(Id(id)).bytes) + "],\"data_offsets\":[" +
                std::to_string(layout.offsets[id]) + "," +
                std::to_string(layout.offsets[id] + bytes) + "]}";
    }
    json += "}";
    // A header of 61 characters gets 3 blanks and one of 64 none. With the 8 bytes of length
    // before it, the data starts at a multiple of 8 in the file.
    json.append((8 - json.size() % 8) % 8, ' ');
    const std::uint64_t size = json.size();
    layout.header.resize(8);
    std::memcpy(layout.header.data(), &size, 8);
    layout.header += json;
    return layout;
}

// `layout` must come from file_layout for this same circuit, since its sizes and offsets decide
// where the columns are written.
void save(const CircuitData& circuit, const FileLayout& layout, std::byte* out) {
    std::memcpy(out, layout.header.data(), layout.header.size());
    std::byte* data = out + layout.header.size();
    std::array<std::byte*, kCount> columns;
    std::array<std::span<const std::byte>, kCount> written;
    for (std::size_t id = 0; id < kCount; ++id) {
        columns[id] = data + layout.offsets[id];
        // A read-only view of the memory that to_columns fills below; the checksum is taken
        // through it, so it must come after that call.
        written[id] = {columns[id], layout.sizes.bytes[id]};
    }
    to_columns(circuit, layout.sizes, columns);
    const std::string digits = checksum(written, layout.sizes.version);
    // The first match is the checksum's value, as its key opens the header. The position counts
    // the length prefix too, so it applies to `out` directly.
    const std::size_t at = layout.header.find(kChecksumPrefix) + kChecksumPrefix.size();
    std::memcpy(out + at, digits.data(), digits.size());
}

// Goes from the outside in: lengths, JSON, offsets, metadata, then the columns. Each step relies
// on the ones before it, so their order must stay.
CheckedHeader check_header(std::span<const std::byte> file) {
    if (file.empty()) {
        throw std::invalid_argument("not a circuit file: it is empty");
    }
    std::uint64_t header_size = 0;
    if (file.size() < 8) {
        damaged("it is shorter than the header's length");
    }
    std::memcpy(&header_size, file.data(), 8);
    // Written as a subtraction because 8 + header_size could wrap round for a huge claimed size;
    // the test above keeps file.size() - 8 from doing so.
    if (header_size > file.size() - 8) {
        damaged("the header claims more than the file holds");
    }
    const char* json = reinterpret_cast<const char*>(file.data()) + 8;
    const Header header = Parser(json, json + header_size).header();
    const std::span<const std::byte> data = file.subspan(8 + header_size);
    // Proves that every tensor lies within the data, which the subspan calls below depend on.
    check_data_offsets(header, data.size());
    // Braced initializers run from left to right, so check_metadata has already refused a missing
    // checksum when at() looks it up.
    CheckedHeader checked{check_metadata(header.metadata), header.metadata.at("checksum"), {}, {}};
    // Gathers all the unknown names, so that one error lists them together.
    std::string unknown;
    for (const auto& [name, entry] : header.tensors) {
        if (std::none_of(std::begin(kColumns), std::end(kColumns),
                         [&](const Column& column) { return name == column.name; })) {
            unknown += (unknown.empty() ? "'" : ", '") + name + "'";
        }
    }
    if (!unknown.empty()) {
        throw std::invalid_argument("unknown columns: " + unknown);
    }
    for (const Column& column : kColumns) {
        const auto found = header.tensors.find(column.name);
        if (found == header.tensors.end()) {
            continue;  // named below
        }
        const Entry& entry = found->second;
        // The expected dtype is that of the file's own version, not of the newest one.
        const ElementType& type = type_of(element_in_version(column.id, checked.version));
        if (entry.dtype != type.file_dtype || entry.shape.size() != 1) {
            throw std::invalid_argument(std::string("column '") + column.name + "' is " +
                                        entry.dtype + " of shape " + shape_text(entry.shape) +
                                        ", not 1-D " + type.file_dtype);
        }
        const std::span<const std::byte> bytes = data.subspan(entry.begin, entry.end - entry.begin);
        checked.bytes[column.id] = bytes;
        // Marks the column as present and gives its elements in place, without a copy. The
        // division is exact, as check_data_offsets matched the bytes to the shape.
        checked.views[column.id] = {true, bytes.data(), bytes.size() / type.bytes, type.bytes};
    }
    // Checked once every column is there: from_columns names the first one missing, and reads
    // nothing else then.
    if (!std::all_of(checked.views.begin(), checked.views.end(),
                     [](const ColumnView& v) { return v.present; })) {
        from_columns(checked.views, checked.version);
    }
    return checked;
}

CircuitData load(const CheckedHeader& checked) {
    // The checksum first, on this thread: a damaged file reports it before any column's fault,
    // and reading beside it on a second thread made a fresh process's load slower, not faster.
    if (checked.checksum !=
        std::string(kChecksumPrefix) + checksum(checked.bytes, checked.version)) {
        throw std::invalid_argument(
            "damaged circuit file: the checksum of its columns does not match");
    }
    return from_columns(checked.views, checked.version);
}

// The temporary CheckedHeader lives until the inner load returns, so its views are valid
// throughout.
CircuitData load(std::span<const std::byte> file) { return load(check_header(file)); }

}  // namespace circuitcore::snapshot
