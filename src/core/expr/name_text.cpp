/*
 * Turns a comma-separated list of expressions in UTF-8 text into postfix programs. Reader cuts the
 * text into pieces and feeds each to the Builder, whose answer says whether the piece was taken,
 * ended the expression or did not fit; the programs gather in one ops vector and their end
 * positions in another. A text that is just one input's name skips the Builder. Positions are byte
 * offsets throughout and become character columns when an error is thrown. Inputs are numbered and
 * ends recorded as reading goes on, so a throw can leave partial results in the caller's vectors.
 */
#include "core/expr/name_text.h"

#include <array>
#include <limits>

#include "core/expr/number.h"
#include "core/user_text.h"

namespace circuitcore::expr {

namespace {

// Each class is its own bit, so one mask can test for several at once, as name_char_at does with
// kLetter | kDigit; a character in no class is 0.
constexpr std::uint8_t kBlank = 1;
constexpr std::uint8_t kLetter = 2;  // ASCII letters and `_`
constexpr std::uint8_t kDigit = 4;
constexpr std::array<std::uint8_t, 128> kAscii = [] {
    std::array<std::uint8_t, 128> table{};
    for (const char c : {' ', '\t', '\n', '\r', '\f', '\v'}) table[c] = kBlank;
    for (int c = 'a'; c <= 'z'; ++c) table[c] = kLetter;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = kLetter;
    table['_'] = kLetter;
    for (int c = '0'; c <= '9'; ++c) table[c] = kDigit;
    return table;
}();

// The cast comes first because plain char may be signed, and a byte from 0x80 up would then index
// the table with a negative number. Such bytes get 0, which sends name_char_at on to decode them
// as UTF-8.
std::uint8_t class_of(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 ? kAscii[byte] : 0;
}

// The callers take a length of 0 to mean that no well-formed sequence starts at `p`; `code` is
// then not used.
std::size_t decode_utf8(const char* p, std::size_t left, std::uint32_t& code) {
    return utf8_sequence(reinterpret_cast<const unsigned char*>(p), left, code);
}

// Keeps a view and references, so the text and the caller's objects must outlive it. It serves for
// one read, since at_ is not set back to the start.
class Reader {
public:
    Reader(std::string_view text, InputNames& inputs, Builder& builder, std::vector<ExprOp>& ops,
           std::vector<std::uint32_t>& ends)
        : text_(text), inputs_(inputs), builder_(builder), ops_(ops), ends_(ends) {}

    void read() {
        if (lone_input()) return;
        for (;;) {
            builder_.start(ops_);
            for (;;) {
                skip_blanks();
                const std::size_t begin = at_;
                ExprOp operand;
                Op function = Op::Const;
                // An input met here is numbered before the Builder has judged the piece, so a name
                // that turns out to be misplaced has already reached inputs_.
                const Piece piece = next_piece(operand, function);
                const Builder::Step step = builder_.feed(piece, operand, function);
                if (step == Builder::Step::Taken) continue;
                if (step == Builder::Step::Ended) break;
                fail_at(begin,
                        step == Builder::Step::WantOperand ? "expected an expression, found "
                        : step == Builder::Step::WantOperator
                            ? "expected ')' or an operator, found "
                            : "expected '(' after " +
                                  std::string(function_name(builder_.awaited_function())) +
                                  ", found ",
                        begin);
            }
            // An end counts from the start of ops_, so anything ops_ held before the call is
            // included in it.
            ends_.push_back(static_cast<std::uint32_t>(ops_.size()));
            // The piece that ended the expression was not taken: a comma, the end, or a fault.
            at_ = piece_begin_;
            // The end has to be tested first, as the checks after it index text_[at_].
            if (at_ == text_.size()) return;
            if (text_[at_] == ')') fail(at_, "')' without a matching '('");
            if (text_[at_] != ',') fail_at(at_, "expected an operator, found ", at_);
            ++at_;
        }
    }

private:
    // The commonest text, one input's name and nothing else (`θ[3]`), read without the builder.
    bool lone_input() {
        std::size_t end = 0;
        if (text_.empty() || (class_of(text_[0]) & kDigit) != 0 || !name_char_at(0, end)) {
            return false;
        }
        while (end < text_.size() && name_char_at(end, end)) {
        }
        const bool indexed = end < text_.size() && text_[end] == '[';
        // A malformed index throws from here, with the same message and column that name() would
        // give, since both go through index_end.
        if (indexed) end = index_end(end);
        // Something follows the name, as in `a + 1` or `a, b`. Nothing has been stored and at_ is
        // still 0, so read() starts over with the builder.
        if (end != text_.size()) return false;
        double value = 0.0;
        // Just a bare word can be a function or a constant: `pi` is left to the builder path,
        // while `pi[0]` is an input like any other.
        if (!indexed && (function_of(text_) != Op::Const || constant_of(text_, value))) {
            return false;
        }
        ops_.push_back({Op::Input, inputs_.input_of(text_, 0), 0.0});
        ends_.push_back(static_cast<std::uint32_t>(ops_.size()));
        return true;
    }

    [[noreturn]] void fail_at(std::size_t offset, const std::string& message,
                              std::size_t found_at) const {
        throw NameTextError(column_of(text_, offset), message + found(found_at));
    }
    [[noreturn]] void fail(std::size_t offset, const std::string& message) const {
        throw NameTextError(column_of(text_, offset), message);
    }

    // What stands at `offset`, for a message.
    std::string found(std::size_t offset) const {
        if (offset == text_.size()) return "the end of the text";
        return quoted_excerpt(text_.substr(offset, piece_size(offset)));
    }

    // Measures what an error message quotes, trying a number, then a run of name characters
    // without its index, then `**`, then one character. `x[3]` is thus quoted as `x`. A byte that
    // does not decode counts as 1, so the excerpt is not empty.
    std::size_t piece_size(std::size_t offset) const {
        if (const NumberScan scan = scan_number(text_.substr(offset)); scan.size != 0) {
            return scan.size;
        }
        std::size_t end = offset;
        while (end < text_.size() && name_char_at(end, end)) {
        }
        if (end != offset) return end - offset;
        if (text_.compare(offset, 2, "**") == 0) return 2;
        std::uint32_t code = 0;
        const std::size_t length = decode_utf8(text_.data() + offset, text_.size() - offset, code);
        return length == 0 ? 1 : length;
    }

    void skip_blanks() {
        while (at_ < text_.size() && class_of(text_[at_]) == kBlank) ++at_;
    }

    // Whether a character of a name (a letter or a digit) starts at `offset`; moves `end` past
    // it when so.
    bool name_char_at(std::size_t offset, std::size_t& end) const {
        // `offset` must be inside the text. It is passed by value, so callers may give one
        // variable as both arguments to step along a name; `end` keeps its value when the answer
        // is false, which leaves it just past the last good character.
        const char c = text_[offset];
        if ((class_of(c) & (kLetter | kDigit)) != 0) {
            end = offset + 1;
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x80) return false;
        std::uint32_t code = 0;
        const std::size_t length = decode_utf8(text_.data() + offset, text_.size() - offset, code);
        if (length == 0 || !is_name_letter(code)) return false;
        end = offset + length;
        return true;
    }

    // Sets piece_begin_ and moves at_ past the piece, except at the end of the text and at a
    // comma, where at_ stays put. `operand` is filled for Piece::Operand and `function` matters
    // for Piece::Function.
    Piece next_piece(ExprOp& operand, Op& function) {
        piece_begin_ = at_;
        if (at_ == text_.size()) return Piece::Other;
        const char c = text_[at_];
        switch (c) {
            case '+':
                ++at_;
                return Piece::Plus;
            case '-':
                ++at_;
                return Piece::Minus;
            case '*':
                // Looks for the second star before settling for one; otherwise `a ** b` would come
                // out as two multiplications.
                if (at_ + 1 < text_.size() && text_[at_ + 1] == '*') {
                    at_ += 2;
                    return Piece::Power;
                }
                ++at_;
                return Piece::Star;
            case '/':
                ++at_;
                return Piece::Slash;
            case '^':
                ++at_;
                return Piece::Power;
            case '(':
                ++at_;
                return Piece::Open;
            case ')':
                ++at_;
                return Piece::Close;
            case ',':
                return Piece::Other;
            default:
                break;
        }
        // Signs were dealt with above, so `1-2` gives three pieces, yet `1e-3` is one, because
        // scan_number takes the exponent's sign with it.
        if (const NumberScan scan = scan_number(text_.substr(at_)); scan.size != 0) {
            const std::string_view literal = text_.substr(at_, scan.size);
            if (has_leading_zero(literal)) {
                fail(at_, "the integer " + quoted_excerpt(literal) + " has a leading zero");
            }
            operand = {Op::Const, 0, read_number(literal)};
            at_ += scan.size;
            return Piece::Operand;
        }
        std::size_t end = at_;
        if ((class_of(c) & kDigit) == 0 && name_char_at(at_, end)) {
            while (end < text_.size() && name_char_at(end, end)) {
            }
            return name(end, operand, function);
        }
        unexpected(at_);
    }

    // The name from at_ to `end`, with its index if one follows.
    Piece name(std::size_t end, ExprOp& operand, Op& function) {
        const std::size_t begin = at_;
        // The bracket must touch the name: in `x [3]` the name ends at the blank, and the `[` is
        // then refused as an unexpected character.
        if (end < text_.size() && text_[end] == '[') {
            end = index_end(end);
        } else {
            const std::string_view word = text_.substr(begin, end - begin);
            at_ = end;
            function = function_of(word);
            if (function != Op::Const) return Piece::Function;
            if (double value = 0.0; constant_of(word, value)) {
                operand = {Op::Const, 0, value};
                return Piece::Operand;
            }
        }
        at_ = end;
        // The index is part of the name handed over, so `x[1]` and `x[2]` are two inputs.
        operand = {Op::Input, inputs_.input_of(text_.substr(begin, end - begin), begin), 0.0};
        return Piece::Operand;
    }

    // Past the `]` of the index whose `[` is at `open`.
    std::size_t index_end(std::size_t open) const {
        std::size_t at = open + 1;
        const std::size_t digits = at;
        while (at < text_.size() && text_[at] >= '0' && text_[at] <= '9') ++at;
        const std::string_view index(text_.data() + digits, at - digits);
        if (index.empty()) {
            fail_at(digits, "expected an index after '[', found ", digits);
        }
        // Refusing `x[01]` keeps one spelling for each index, as inputs are told apart by their
        // text. A lone `0` passes.
        if (has_leading_zero(index)) {
            fail(digits, "the index " + quoted_excerpt(index) + " has a leading zero");
        }
        // 18 digits are under 2^63 - 1 (19 digits): only a longer index is counted.
        if (index.size() > 18) {
            constexpr auto kMost =
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            std::uint64_t value = 0;
            for (const char digit : index) {
                const auto d = static_cast<std::uint64_t>(digit - '0');
                // Tested before multiplying, so `value` cannot overflow. kMost / 10 is
                // 922337203685477580 and kMost % 10 is 7: after those 18 digits a final 7 is
                // accepted and a final 8 refused.
                if (value > kMost / 10 || (value == kMost / 10 && d > kMost % 10)) {
                    fail(digits, "the index " + quoted_excerpt(index) + " is past 2^63 - 1");
                }
                value = value * 10 + d;
            }
        }
        if (at == text_.size() || text_[at] != ']') {
            fail_at(at, "expected ']' after the index, found ", at);
        }
        return at + 1;
    }

    [[noreturn]] void unexpected(std::size_t offset) const {
        const auto byte = static_cast<unsigned char>(text_[offset]);
        if (byte >= 0x80) {
            std::uint32_t code = 0;
            const std::size_t length =
                decode_utf8(text_.data() + offset, text_.size() - offset, code);
            // The lead byte alone does not tell a broken sequence from a valid character that
            // names may not hold, such as `×`; the decoded length does.
            if (length == 0) fail(offset, "invalid UTF-8");
            fail(offset, "unexpected character " + quoted_text(text_.substr(offset, length)));
        }
        // Written as two hex digits, high half first, because the character itself would not show
        // in a message: byte 0x7F gives `0x7F`.
        if (byte < 0x20 || byte == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            fail(offset, std::string("unexpected control character 0x") + kHex[byte >> 4] +
                             kHex[byte & 0xF]);
        }
        fail(offset, "unexpected character " + quoted_text(text_.substr(offset, 1)));
    }

    std::string_view text_;
    InputNames& inputs_;
    Builder& builder_;
    std::vector<ExprOp>& ops_;
    std::vector<std::uint32_t>& ends_;
    std::size_t at_ = 0;
    std::size_t piece_begin_ = 0;  // where the last piece read begins
};

}  // namespace

// The column is kept apart from the text of what(), so a caller that wants it shown must add it.
NameTextError::NameTextError(std::size_t column, const std::string& message)
    : std::invalid_argument(message), column(column) {}

std::size_t column_of(std::string_view text, std::size_t offset) {
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        // Adds 1 for each byte except UTF-8 continuation bytes (binary 10xxxxxx). In `θ+` the plus
        // is at byte 2, but just the first byte of `θ` counts, so its column is 2.
        column += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    }
    return column;
}

// A test of ranges, not of Unicode categories: a digit of another script, such as U+0660, passes
// and may even start a name. ASCII letters give false here, so callers must check them first.
bool is_name_letter(std::uint32_t code) {
    if (code < 0xC0) return code == 0xAA || code == 0xB5 || code == 0xBA;
    return code != 0xD7 && code != 0xF7 && !(code >= 0x2000 && code <= 0x2BFF) &&
           !(code >= 0x3000 && code <= 0x303F) && code != 0xFEFF;
}

bool is_input_name(std::string_view text) {
    struct Whole final : InputNames {
        std::string_view text;
        bool whole = false;
        std::uint32_t input_of(std::string_view name, std::size_t) override {
            // The name is a view into the text, so equal sizes mean it covers all of it; ` a`
            // fails, with 1 against 2.
            whole = name.size() == text.size();
            return 0;
        }
    } names;
    names.text = text;
    Builder builder;
    std::vector<ExprOp> ops;
    std::vector<std::uint32_t> ends;
    try {
        read_name_text(text, names, builder, ops, ends);
    } catch (const NameTextError&) {
        return false;
    }
    // A number or `pi` reads without error but names no input, so `whole` stays false.
    return names.whole && ops.size() == 1;
}

void read_name_text(std::string_view text, InputNames& inputs, Builder& builder,
                    std::vector<ExprOp>& ops, std::vector<std::uint32_t>& ends) {
    Reader(text, inputs, builder, ops, ends).read();
}

}  // namespace circuitcore::expr
