// A pull parser over the bytes with a stack of its own for the directories, so
// that a 20,000-deep chain costs no call depth. Unknown keys are skipped
// (their values with the same explicit stack), so newer writers' files read.
#include "analysis/ncdu_reader.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace analysis {

namespace {

// Carries the finished message, position included, from any depth of calls up to read_ncdu(), so
// the parsing methods need no error returns.
struct ParseError {
    std::string text;
};

constexpr std::size_t kReadChunk = 64 * 1024;
// The longest number text accepted, in characters, which lets number_ be a fixed array.
constexpr std::size_t kMaxNumber = 400;

// Reads one export from start to end and tells the sink as it goes, so nothing but the current
// entry and the open directories' devices is held. All input passes through peek() and get(),
// apart from the bulk run in string(), and they refill the buffer when it runs out. document()
// drives the rest. An error throws ParseError and leaves the parser in the middle of the text, so
// each Parser serves one document.
class Parser {
public:
    Parser(int fd, std::string_view text, NcduSink& sink, const NcduReadOptions& options)
        : fd_(fd), p_(text.data()), end_(text.data() + text.size()), sink_(sink), options_(options) {
        // With a file descriptor the text is empty, so p_ equals end_ and the first peek() fills
        // the buffer. With a text no buffer is needed.
        if (fd_ >= 0) buf_.resize(kReadChunk);
    }

    void document();

private:
    // Input ------------------------------------------------------------
    bool fill() {
        // A negative fd means the whole text was given at the start. After the end was seen once,
        // read() is not called again.
        if (fd_ < 0 || eof_) return false;
        for (;;) {
            const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
            // A signal can interrupt the read before any byte arrives; that is no error, so it is
            // tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail(std::string("cannot read the file: ") + std::strerror(errno));
            if (n == 0) {
                eof_ = true;
                return false;
            }
            // The old bytes are overwritten, so this may run only when p_ has reached end_, and no
            // pointer into the buffer may be kept across a peek().
            p_ = buf_.data();
            end_ = p_ + n;
            return true;
        }
    }
    int peek() {
        if (p_ == end_ && !fill()) return -1;
        // The cast keeps bytes from 0x80 up positive, so that -1 can mean the end of the input
        // alone.
        return static_cast<unsigned char>(*p_);
    }
    int get() {
        const int c = peek();
        if (c < 0) return c;
        ++p_;
        // Columns count bytes, not characters, and both counters start at 1.
        if (c == '\n') {
            ++line_;
            column_ = 1;
        } else {
            ++column_;
        }
        return c;
    }
    void white() {
        for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) get();
    }

    // Errors -----------------------------------------------------------
    [[noreturn]] void fail(const std::string& what) { fail_at(line_, column_, what); }
    [[noreturn]] static void fail_at(std::uint64_t line, std::uint64_t column, const std::string& what) {
        throw ParseError{"line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what};
    }
    [[noreturn]] void out_of_range(const char* key) {
        // By now the position is past the number, so the place where it began is reported instead.
        fail_at(number_line_, number_column_, std::string("the number of \"") + key + "\" is out of range");
    }
    [[noreturn]] void expected(const char* what) {
        // A file cut short gets its own message, so that it is not taken for one with a wrong
        // character.
        if (peek() < 0) fail(std::string("the file ends where ") + what + " was expected");
        fail(std::string("expected ") + what);
    }
    void expect(char c, const char* what) {
        // White space is skipped before the character but not after it, so callers that peek()
        // next call white() themselves.
        white();
        if (peek() != static_cast<unsigned char>(c)) expected(what);
        get();
    }

    // Values -----------------------------------------------------------
    void string(std::string& out);
    unsigned hex4();
    void number_text();
    std::int64_t signed_number(const char* key);
    std::uint64_t unsigned_number(const char* key);
    std::int64_t size_number(const char* key);
    bool boolean(const char* key);
    void literal(const char* word);
    void skip_value();

    // The format -------------------------------------------------------
    void metadata();
    void entry(bool root);
    void directory_start();

    int fd_;
    std::string buf_;
    const char* p_;
    const char* end_;
    bool eof_ = false;
    std::uint64_t line_ = 1;
    std::uint64_t column_ = 1;

    NcduSink& sink_;
    const NcduReadOptions& options_;
    // Its size is also the current depth. It is empty before the root is opened and again once the
    // root is closed.
    std::vector<std::uint64_t> devs_;  // of the open directories
    // One entry reused for the whole scan, so that its name's storage is kept between files.
    NcduEntry entry_;
    std::string key_;
    std::string scratch_;
    char number_[kMaxNumber + 1];
    std::size_t number_size_ = 0;
    std::uint64_t number_line_ = 0;  // where the number began
    std::uint64_t number_column_ = 0;
    bool number_integral_ = true;
};

// Appends one code point as UTF-8. For example 0xe9 is below 0x800 and gives 0xc3 0xa9, while
// 0x1f600 takes the last branch and gives 0xf0 0x9f 0x98 0x80.
void append_utf8(std::string& out, unsigned cp) {
    // Lone surrogates come out as the three bytes they would be, which is
    // what a name holding those bytes was written from.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// Takes exactly four digits, so any further digit belongs to the string. "00e9" runs through 0, 0,
// 14 and 14 * 16 + 9 = 233.
unsigned Parser::hex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        const int c = peek();
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            expected("four hexadecimal digits after \\u");
        }
        get();
        value = value * 16 + digit;
    }
    return value;
}

// Reads a string into `out`, replacing what it held. Bytes from 0x80 up are copied as they are,
// without a check that they form UTF-8, so names in other encodings come through unchanged.
void Parser::string(std::string& out) {
    out.clear();
    white();
    if (peek() != '"') expected("a string");
    get();
    int high = -1;  // a high surrogate waiting for its pair
    auto flush_high = [&] {
        if (high >= 0) append_utf8(out, static_cast<unsigned>(high));
        high = -1;
    };
    for (;;) {
        // Tested once per round, so a run may pass the limit before the next round refuses it. A
        // string of exactly max_string bytes is accepted.
        if (out.size() > options_.max_string)
            fail("a string longer than " + std::to_string(options_.max_string) + " bytes");
        // Ordinary bytes in bulk.
        if (high < 0) {
            // The run stops at the buffer's end as well as at a special byte. If nothing was
            // taken, the peek() below refills the buffer or returns the byte that stopped it.
            const char* run = p_;
            while (run != end_ && static_cast<unsigned char>(*run) >= 0x20 && *run != '"' && *run != '\\') ++run;
            if (run != p_) {
                out.append(p_, run);
                // A run holds no byte below 0x20, hence no newline, so only the column moves.
                column_ += static_cast<std::uint64_t>(run - p_);
                p_ = run;
                continue;
            }
        }
        const int c = peek();
        if (c < 0) expected("the string's closing '\"'");
        if (c < 0x20) fail("a control character inside a string (it must be escaped)");
        get();
        if (c == '"') {
            flush_high();
            return;
        }
        // Reached for an ordinary byte only while a high surrogate waits, since the bulk run is
        // skipped then. The surrogate goes out first to keep the order.
        if (c != '\\') {
            flush_high();
            out += static_cast<char>(c);
            continue;
        }
        const int e = peek();
        if (e != 'u') flush_high();
        switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            get();
            const unsigned cp = hex4();
            if (high >= 0 && cp >= 0xdc00 && cp <= 0xdfff) {
                append_utf8(out, 0x10000 + ((static_cast<unsigned>(high) - 0xd800) << 10) + (cp - 0xdc00));
                high = -1;
            } else {
                flush_high();
                // A second high surrogate in a row takes this way too: the first has just been
                // written out alone, and the new one waits.
                if (cp >= 0xd800 && cp <= 0xdbff) {
                    high = static_cast<int>(cp);
                } else {
                    append_utf8(out, cp);
                }
            }
            // hex4() has already read past the escape, so the get() after the switch must be
            // skipped.
            continue;
        }
        default: expected("an escape: one of \\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u");
        }
        get();
    }
}

// A JSON number's text into number_, checked against JSON's grammar.
void Parser::number_text() {
    white();
    number_line_ = line_;
    number_column_ = column_;
    number_size_ = 0;
    number_integral_ = true;
    auto take = [&] {
        // Tested before the character is stored, so number_ keeps its last place for the closing
        // NUL.
        if (number_size_ == kMaxNumber) fail("a number longer than " + std::to_string(kMaxNumber) + " characters");
        number_[number_size_++] = static_cast<char>(get());
    };
    auto digits = [&](const char* what) {
        if (peek() < '0' || peek() > '9') expected(what);
        while (peek() >= '0' && peek() <= '9') take();
    };
    if (peek() == '-') take();
    // A leading zero stands alone, as JSON demands. For "01" the number ends after the 0, and the
    // caller then refuses the 1 where it wants a ',' or a closing bracket.
    if (peek() == '0') {
        take();
    } else {
        digits("a number");
    }
    if (peek() == '.') {
        number_integral_ = false;
        take();
        digits("a digit after '.'");
    }
    if (peek() == 'e' || peek() == 'E') {
        number_integral_ = false;
        take();
        if (peek() == '+' || peek() == '-') take();
        digits("a digit in the exponent");
    }
    number_[number_size_] = '\0';
}

std::int64_t Parser::signed_number(const char* key) {
    number_text();
    const char* first = number_;
    const char* last = number_ + number_size_;
    // Whole numbers are read as integers, since a double would lose digits above 2^53. Only a
    // number with a fraction or an exponent goes through a double.
    if (number_integral_) {
        std::int64_t value = 0;
        const auto r = std::from_chars(first, last, value);
        if (r.ec != std::errc() || r.ptr != last) out_of_range(key);
        return value;
    }
    double value = 0;
    const auto r = std::from_chars(first, last, value);
    // 2^63 is the first double past the range.
    if (r.ec != std::errc() || !std::isfinite(value) || value >= 9223372036854775808.0 ||
        value < -9223372036854775808.0)
        out_of_range(key);
    // The fraction is cut off toward zero: 1.9 gives 1 and -1.9 gives -1. The range test must come
    // first, as converting a double outside the range is undefined.
    return static_cast<std::int64_t>(value);
}

std::uint64_t Parser::unsigned_number(const char* key) {
    white();
    // Tested before the number is read, so the error points at the sign. "-0" is refused too.
    if (peek() == '-') fail(std::string("\"") + key + "\" cannot be below 0");
    number_text();
    const char* first = number_;
    const char* last = number_ + number_size_;
    if (number_integral_) {
        std::uint64_t value = 0;
        const auto r = std::from_chars(first, last, value);
        if (r.ec != std::errc() || r.ptr != last) out_of_range(key);
        return value;
    }
    double value = 0;
    const auto r = std::from_chars(first, last, value);
    // 18446744073709551616 is 2^64, the first double past the range. No lower bound is needed,
    // because a '-' was refused above.
    if (r.ec != std::errc() || !std::isfinite(value) || value >= 18446744073709551616.0) out_of_range(key);
    return static_cast<std::uint64_t>(value);
}

std::int64_t Parser::size_number(const char* key) {
    const std::uint64_t value = unsigned_number(key);
    // A size from 2^63 up to 2^64 - 1 becomes the largest signed value rather than an error;
    // beyond that, unsigned_number() has already failed.
    return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(value);
}

void Parser::literal(const char* word) {
    // Stops at the first byte that differs. What follows the word is left to the caller, so
    // "truex" fails there, where a ',' or a closing bracket is due.
    for (const char* w = word; *w; ++w) {
        if (peek() != static_cast<unsigned char>(*w)) expected(word);
        get();
    }
}

bool Parser::boolean(const char* key) {
    white();
    if (peek() == 't') {
        literal("true");
        return true;
    }
    if (peek() == 'f') {
        literal("false");
        return false;
    }
    fail(std::string("expected true or false for \"") + key + "\"");
}

// Reads one value of any kind and drops it, still checking its grammar. For {"a":[1]} the stack
// grows to "}" and then "}]", the 1 is read, and the two closing characters empty it again.
void Parser::skip_value() {
    std::vector<char> open;  // what closes each array and object opened here
    for (;;) {
        // A value is due.
        white();
        const int c = peek();
        if (c == '[' || c == '{') {
            // Skipped arrays and objects count together with the open directories, so one limit
            // bounds all the nesting.
            if (devs_.size() + open.size() >= options_.max_depth) {
                fail("nested deeper than " + std::to_string(options_.max_depth) + " levels");
            }
            get();
            white();
            const char close = c == '[' ? ']' : '}';
            // An empty array or object is complete at once and never goes on the stack; control
            // falls to the loop that follows a value.
            if (peek() == static_cast<unsigned char>(close)) {
                get();
            } else {
                open.push_back(close);
                if (close == '}') {
                    // In an object a key and its ':' come before each value, so they are read here
                    // and again after each ','.
                    string(scratch_);
                    expect(':', "':'");
                }
                continue;
            }
        } else if (c == '"') {
            string(scratch_);
        } else if (c == 't') {
            literal("true");
        } else if (c == 'f') {
            literal("false");
        } else if (c == 'n') {
            literal("null");
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            number_text();
        } else {
            expected("a value");
        }
        // After a value: a ',' before the next, or the ends of what it closes.
        for (;;) {
            if (open.empty()) return;
            white();
            const int after = peek();
            if (after == ',') {
                get();
                if (open.back() == '}') {
                    string(scratch_);
                    expect(':', "':'");
                }
                break;
            }
            if (after != static_cast<unsigned char>(open.back())) {
                expected(open.back() == ']' ? "',' or ']'" : "',' or '}'");
            }
            get();
            open.pop_back();
        }
    }
}

void Parser::metadata() {
    expect('{', "the metadata object");
    white();
    // An empty object ends here, and the sink gets no metadata() call.
    if (peek() == '}') {
        get();
        return;
    }
    NcduMetadata meta;
    for (;;) {
        string(key_);
        expect(':', "':'");
        white();
        // The value's first character is tested along with the key, so a known key with another
        // type of value is skipped instead of failing the whole file.
        if (key_ == "progname" && peek() == '"') {
            string(meta.progname);
        } else if (key_ == "progver" && peek() == '"') {
            string(meta.progver);
        } else if (key_ == "timestamp" && (peek() == '-' || (peek() >= '0' && peek() <= '9'))) {
            meta.timestamp = signed_number("timestamp");
        } else {
            skip_value();
        }
        white();
        const int c = peek();
        if (c == '}') {
            get();
            break;
        }
        if (c != ',') expected("',' or '}'");
        get();
    }
    sink_.metadata(meta);
}

// Both "otherfs" and "othfs" are accepted for the same reason.
NcduExcluded excluded_from(const std::string& text) {
    if (text == "otherfs" || text == "othfs") return NcduExcluded::OtherFs;
    if (text == "kernfs") return NcduExcluded::KernFs;
    if (text == "frmlnk") return NcduExcluded::FromLink;
    return NcduExcluded::Pattern;
}

// One object into entry_, its device the parent's unless it says.
void Parser::entry(bool root) {
    NcduEntry& e = entry_;
    // entry_ still holds the previous entry, so every optional field is reset here. The name is
    // not: string() clears it, and `named` shows whether this object gave one.
    e.asize = e.dsize = 0;
    e.ino = e.nlink = 0;
    e.hlnkc = e.read_error = e.notreg = e.has_mtime = false;
    e.excluded = NcduExcluded::None;
    e.mtime = 0;
    e.dev = devs_.empty() ? 0 : devs_.back();
    bool named = false;

    expect('{', "'{'");
    const std::uint64_t line = line_;
    // expect() has just read the '{', so the entry began one column back.
    const std::uint64_t column = column_ - 1;
    white();
    if (peek() != '}') {
        for (;;) {
            // Keys may come in any order, and where one is repeated the last value stands.
            string(key_);
            expect(':', "':'");
            if (key_ == "name") {
                white();
                if (peek() != '"') expected("a string for \"name\"");
                string(e.name);
                named = true;
            } else if (key_ == "asize") {
                e.asize = size_number("asize");
            } else if (key_ == "dsize") {
                e.dsize = size_number("dsize");
            } else if (key_ == "dev") {
                e.dev = unsigned_number("dev");
            } else if (key_ == "ino") {
                e.ino = unsigned_number("ino");
            } else if (key_ == "nlink") {
                e.nlink = unsigned_number("nlink");
            } else if (key_ == "hlnkc") {
                e.hlnkc = boolean("hlnkc");
            } else if (key_ == "read_error") {
                e.read_error = boolean("read_error");
            } else if (key_ == "notreg") {
                e.notreg = boolean("notreg");
            } else if (key_ == "mtime") {
                e.mtime = signed_number("mtime");
                e.has_mtime = true;
            } else if (key_ == "excluded") {
                white();
                if (peek() != '"') expected("a string for \"excluded\"");
                string(scratch_);
                e.excluded = excluded_from(scratch_);
            } else {
                skip_value();
            }
            white();
            const int c = peek();
            if (c == '}') break;
            if (c != ',') expected("',' or '}'");
            get();
        }
    }
    // A name that no directory could hold is refused where its entry begins.
    if (!named) fail_at(line, column, "an entry without a \"name\"");
    if (e.name.empty()) fail_at(line, column, "an entry with an empty \"name\"");
    if (e.name.find('\0') != std::string::npos) fail_at(line, column, "a \"name\" holding a zero byte");
    // The root's name is a path and may hold '/'; below it a name is a single component.
    if (!root && e.name.find('/') != std::string::npos) fail_at(line, column, "a \"name\" holding '/'");
    get();  // the '}'
}

void Parser::directory_start() {
    // '[' has been read.
    if (devs_.size() >= options_.max_depth) {
        fail("directories nested deeper than " + std::to_string(options_.max_depth) + " levels");
    }
    white();
    if (peek() != '{') expected("the directory's own '{'");
    // An empty stack means this is the root. Its device is pushed only after the entry is read, so
    // the directory inherits from its parent and its children inherit from it.
    entry(devs_.empty());
    // The sink gets a reference to entry_, which the next entry overwrites, so it must copy what
    // it wants to keep.
    sink_.open_dir(entry_);
    devs_.push_back(entry_.dev);
}

void Parser::document() {
    // A byte order mark before the text is taken as nothing.
    if (peek() == 0xef) {
        get();
        // The mark's first byte was 0xef; the other two must follow it.
        literal("\xbb\xbf");
    }
    white();
    if (peek() != '[') {
        expected("'[' (the start of an ncdu export)");
    }
    get();
    white();
    if (peek() < '0' || peek() > '9') expected("the major version number");
    if (unsigned_number("major version") != 1) fail("not major version 1 of the format");
    expect(',', "','");
    unsigned_number("minor version");
    expect(',', "','");
    metadata();
    expect(',', "','");
    expect('[', "'[' (the root directory)");
    directory_start();
    // Runs until the root's own ']' empties the stack. Every open directory has already had its
    // own entry read, so only a ',' or a ']' can come next.
    while (!devs_.empty()) {
        white();
        const int c = peek();
        if (c == ']') {
            get();
            devs_.pop_back();
            sink_.close_dir();
            continue;
        }
        if (c != ',') expected("',' or ']'");
        get();
        white();
        const int next = peek();
        if (next == '{') {
            entry(false);
            sink_.file(entry_);
        } else if (next == '[') {
            get();
            directory_start();
        } else {
            expected("'{' or '['");
        }
    }
    // Elements a later version may add after the root.
    for (;;) {
        white();
        const int c = peek();
        if (c == ']') break;
        if (c != ',') expected("',' or ']'");
        get();
        // No directory is open any more, so the depth limit applies to each of these values alone.
        skip_value();
    }
    get();
    white();
    if (peek() >= 0) fail("expected the end of the file");
}

}  // namespace

// Returns an empty string on success, else the error's text. The sink is told of entries as they
// are read, so after a failure it may hold part of a scan with directories still open, and the
// caller must allow for that.
std::string read_ncdu(int fd, NcduSink& sink, const NcduReadOptions& options) {
    try {
        Parser(fd, {}, sink, options).document();
    } catch (const ParseError& e) {
        return e.text;
    }
    return {};
}

std::string read_ncdu(std::string_view text, NcduSink& sink, const NcduReadOptions& options) {
    try {
        // The -1 tells fill() that there is nothing to read beyond `text`, whose bytes are parsed
        // in place.
        Parser(-1, text, sink, options).document();
    } catch (const ParseError& e) {
        return e.text;
    }
    return {};
}

}  // namespace analysis
