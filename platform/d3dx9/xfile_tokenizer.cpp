// Tokens of X files in both encodings. Every read is checked against the
// bytes left, so a truncated or corrupted file ends in XFileError, and every
// call consumes at least one byte or returns End, so no input can loop.
#include "platform/d3dx9/xfile_tokenizer.h"

#include <charconv>
#include <cstring>
#include <optional>

namespace platform::d3dx9 {

namespace {

// Four fields of four bytes each: signature, version, format and float size.
constexpr std::size_t kHeaderSize = 16;

// Binary token identifiers as the format numbers them.
enum BinaryToken : std::uint16_t {
    kName = 1,
    kString = 2,
    kInteger = 3,
    kGuid = 5,
    kIntegerList = 6,
    kFloatList = 7,
    kOpenBrace = 10,
    kCloseBrace = 11,
    kOpenParen = 12,
    kCloseParen = 13,
    kOpenBracket = 14,
    kCloseBracket = 15,
    kOpenAngle = 16,
    kCloseAngle = 17,
    kDot = 18,
    kComma = 19,
    kSemicolon = 20,
    kTemplate = 31,
    kFirstKeyword = 40,  // WORD, DWORD, FLOAT, ... ARRAY
    kLastKeyword = 53,
};

// Takes unsigned char because a plain char may be signed, and bytes from 0x80 up would then
// compare as negative. Those bytes are allowed in names whatever their encoding.
bool isNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
// Digits, '-' and '.' may continue a name but not start one, which keeps names apart from numbers.
bool isNameChar(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string describeByte(unsigned char c) {
    // Printable characters are shown in quotes. Space and control bytes would be hard to see in a
    // message, so a tab appears as byte 0x09.
    if (c >= 0x21 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
    static const char digits[] = "0123456789ABCDEF";
    return std::string("byte 0x") + digits[c >> 4] + digits[c & 15];
}

bool validGuid(std::string_view g) {
    // 8-4-4-4-12 hexadecimal digits.
    if (g.size() != 36) return false;
    for (std::size_t i = 0; i < g.size(); ++i) {
        // The dashes follow from the group lengths: 8, then 8 + 1 + 4 = 13, then 18 and 23.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? g[i] != '-' : !isHex(static_cast<unsigned char>(g[i]))) return false;
    }
    return true;
}

}  // namespace

std::string formatLocated(std::string_view name, XSourceLocation at, std::string_view message) {
    std::string out(name);
    if (at.line == 0)
        out += "(offset " + std::to_string(at.column) + "): ";
    else
        out += "(" + std::to_string(at.line) + "," + std::to_string(at.column) + "): ";
    out += message;
    return out;
}

// Keeps only a view of the bytes, and token texts are views into it as well, so the buffer must
// outlive the tokenizer and its tokens. The header errors use 1-based columns: the fields start at
// 1, 5, 9 and 13.
XTokenizer::XTokenizer(std::string_view bytes) : bytes_(bytes) {
    XSourceLocation start{1, 1};
    if (bytes.size() < kHeaderSize) throw XFileError(start, "file too short for an X file header");
    if (bytes.substr(0, 4) != "xof ") throw XFileError(start, "not an X file (no \"xof \" signature)");
    std::string_view version = bytes.substr(4, 4);
    if (version != "0303" && version != "0302")
        throw XFileError({1, 5}, "unsupported X file version \"" + std::string(version) + "\"");
    std::string_view format = bytes.substr(8, 4);
    if (format == "txt ")
        binary_ = false;
    else if (format == "bin ")
        binary_ = true;
    else if (format == "tzip" || format == "bzip")
        throw XFileError({1, 9}, "compressed X files are not supported");
    else
        throw XFileError({1, 9}, "unknown X file format \"" + std::string(format) + "\"");
    std::string_view floats = bytes.substr(12, 4);
    if (floats == "0032")
        floatSize_ = 4;
    else if (floats == "0064")
        floatSize_ = 8;
    else
        throw XFileError({1, 13}, "unknown float size \"" + std::string(floats) + "\"");
    pos_ = kHeaderSize;
}

// Must be called before pos_ moves past a token, as both forms are computed from the current
// position. Text columns count bytes, so a tab or a multi-byte character is not treated specially.
XSourceLocation XTokenizer::here() const {
    if (binary_) return {0, static_cast<std::uint32_t>(pos_)};
    return {line_, static_cast<std::uint32_t>(pos_ - lineStart_ + 1)};
}

XToken XTokenizer::next() { return binary_ ? nextBinary() : nextText(); }

void XTokenizer::skipTextSpace() {
    while (pos_ < bytes_.size()) {
        char c = bytes_[pos_];
        // Only the line feed counts as a line end. A carriage return is plain space, so CRLF
        // advances the line once. Comments stop in front of the line feed, which leaves the
        // counting to this branch.
        if (c == '\n') {
            ++pos_;
            ++line_;
            lineStart_ = pos_;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++pos_;
        } else if (c == '#' || (c == '/' && pos_ + 1 < bytes_.size() && bytes_[pos_ + 1] == '/')) {
            while (pos_ < bytes_.size() && bytes_[pos_] != '\n') ++pos_;
        } else {
            return;
        }
    }
}

XToken XTokenizer::nextText() {
    skipTextSpace();
    // At the end of the input this token is returned with only its location filled in.
    XToken token;
    token.at = here();
    if (pos_ >= bytes_.size()) return token;
    const unsigned char c = static_cast<unsigned char>(bytes_[pos_]);
    // The location was stored before the advance, so it still points at the character itself.
    auto single = [&](XTokenKind kind) {
        ++pos_;
        token.kind = kind;
        return token;
    };
    switch (c) {
    case '{': return single(XTokenKind::OpenBrace);
    case '}': return single(XTokenKind::CloseBrace);
    case ',': return single(XTokenKind::Comma);
    case ';': return single(XTokenKind::Semicolon);
    case '[':
    case ']':
    case '(':
    case ')': return single(XTokenKind::Other);
    default: break;
    }
    if (c == '"') {
        // There are no escape sequences: a backslash is kept as written, which suits file names.
        // The string must close on its own line, so a missing quote is reported where the string
        // began.
        std::size_t end = pos_ + 1;
        while (end < bytes_.size() && bytes_[end] != '"' && bytes_[end] != '\n') ++end;
        if (end >= bytes_.size() || bytes_[end] != '"') throw XFileError(token.at, "unterminated string");
        token.kind = XTokenKind::String;
        token.text = bytes_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        return token;
    }
    if (c == '<') {
        // A well-formed GUID has its '>' at offset 37, after 36 characters. The cap of 40 stops
        // the search soon after that, so a stray '<' does not scan the rest of the file.
        std::size_t end = pos_ + 1;
        while (end < bytes_.size() && end - pos_ <= 40 && bytes_[end] != '>') ++end;
        if (end >= bytes_.size() || bytes_[end] != '>' || !validGuid(bytes_.substr(pos_ + 1, end - pos_ - 1)))
            throw XFileError(token.at, "malformed GUID");
        token.kind = XTokenKind::Guid;
        token.text = bytes_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        return token;
    }
    auto digitAt = [&](std::size_t at) {
        return at < bytes_.size() && isDigit(static_cast<unsigned char>(bytes_[at]));
    };
    // A sign must be followed by a digit or a point, so "-.5" starts a number. A lone '.' does not
    // and is handled further down.
    const bool startsNumber =
        isDigit(c) || (c == '.' && digitAt(pos_ + 1)) ||
        ((c == '-' || c == '+') && (digitAt(pos_ + 1) || (pos_ + 1 < bytes_.size() && bytes_[pos_ + 1] == '.')));
    if (startsNumber) {
        std::size_t end = pos_;
        bool isFloat = false;
        // Collects generously and leaves the judgement to from_chars. "1-2" is taken whole and
        // then rejected as malformed, instead of being split into 1 and -2.
        while (end < bytes_.size()) {
            unsigned char d = static_cast<unsigned char>(bytes_[end]);
            if (d == '.' || d == 'e' || d == 'E')
                isFloat = true;
            else if (!isDigit(d) && d != '-' && d != '+')
                break;
            ++end;
        }
        std::string_view text = bytes_.substr(pos_, end - pos_);
        // from_chars takes no leading '+'.
        std::string_view digits = text[0] == '+' ? text.substr(1) : text;
        const char* first = digits.data();
        const char* last = digits.data() + digits.size();
        std::from_chars_result parsed{};
        // from_chars ignores the locale, so the decimal separator is always a point. A float too
        // large for a double, such as 1e999, sets an error code and ends as malformed.
        if (isFloat) {
            double value = 0;
            parsed = std::from_chars(first, last, value);
            token.number = value;
            token.kind = XTokenKind::Float;
        } else {
            // 64 bits hold the whole accepted range, from the lowest signed to the highest
            // unsigned 32-bit value. Each integer in it is also exact as a double, so storing it
            // in number loses nothing.
            std::int64_t value = 0;
            parsed = std::from_chars(first, last, value);
            if (parsed.ec == std::errc::result_out_of_range || value > 0xFFFFFFFFll || value < -0x80000000ll)
                throw XFileError(token.at, "integer out of range \"" + std::string(text) + "\"");
            token.number = static_cast<double>(value);
            token.kind = XTokenKind::Integer;
        }
        // The parser stops at the first character it cannot use, so success alone is not enough.
        // It must also have reached the end of the collected text.
        if (parsed.ec != std::errc() || parsed.ptr != last)
            throw XFileError(token.at, "malformed number \"" + std::string(text) + "\"");
        pos_ = end;
        return token;
    }
    if (c == '.') return single(XTokenKind::Other);  // the "[...]" of open templates
    if (isNameStart(c)) {
        std::size_t end = pos_;
        while (end < bytes_.size() && isNameChar(static_cast<unsigned char>(bytes_[end]))) ++end;
        token.text = bytes_.substr(pos_, end - pos_);
        // The keyword is matched exactly; "Template" would be an ordinary name.
        token.kind = token.text == "template" ? XTokenKind::Template : XTokenKind::Name;
        pos_ = end;
        return token;
    }
    throw XFileError(token.at, "unexpected character " + describeByte(c));
}

// Assembles little-endian bytes one at a time, so neither alignment nor the machine's byte order
// matters: 78 56 34 12 gives 0x12345678. It does no bounds check; callers must have made sure of
// four bytes.
std::uint32_t XTokenizer::readU32(std::size_t at) const {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes_[at + i]);
    return v;
}

std::uint16_t XTokenizer::readU16(std::size_t at) const {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes_[at]) |
                                      (static_cast<unsigned char>(bytes_[at + 1]) << 8));
}

XToken XTokenizer::nextBinary() {
    // Empty lists yield no token, so several in a row are stepped over here.
    for (;;) {
        // Each round without a token has consumed a list header of six bytes, so the loop ends.
        if (std::optional<XToken> token = nextBinaryItem()) return *token;
    }
}

// Returns the next list item while a list is open, otherwise decodes one token. An empty optional
// means that a list header was read and its items are still to come.
std::optional<XToken> XTokenizer::nextBinaryItem() {
    XToken token;
    token.at = here();
    // Comes before the end-of-input test and reads without checks, because the whole list was
    // measured against the remaining bytes when its header was read.
    if (listLeft_ > 0) {
        --listLeft_;
        if (listIsFloat_) {
            if (floatSize_ == 8) {
                // The low half comes first, as in the 32-bit reads it is built from.
                std::uint64_t bits =
                    static_cast<std::uint64_t>(readU32(pos_)) | (static_cast<std::uint64_t>(readU32(pos_ + 4)) << 32);
                double value;
                // Copying the bits is the defined way to reinterpret them; a pointer cast would
                // break the aliasing rules and might be misaligned.
                std::memcpy(&value, &bits, sizeof value);
                token.number = value;
            } else {
                std::uint32_t bits = readU32(pos_);
                float value;
                std::memcpy(&value, &bits, sizeof value);
                token.number = value;
            }
            token.kind = XTokenKind::Float;
            pos_ += floatSize_;
        } else {
            // The value is taken as unsigned, so integers from binary files are never negative,
            // unlike those from text.
            token.number = readU32(pos_);
            token.kind = XTokenKind::Integer;
            pos_ += 4;
        }
        return token;
    }
    if (pos_ >= bytes_.size()) return token;
    if (bytesLeft() < 2) throw XFileError(token.at, "truncated token");
    const std::uint16_t id = readU16(pos_);
    // The sizes passed in include the two bytes of the identifier, since pos_ still stands on it.
    auto need = [&](std::size_t count, const char* what) {
        if (bytesLeft() < count) throw XFileError(token.at, std::string("truncated ") + what);
    };
    switch (id) {
    case kName:
    case kString: {
        const char* what = id == kName ? "name" : "string";
        need(6, what);
        std::uint32_t length = readU32(pos_ + 2);
        // need(6) has passed, so the subtraction cannot wrap. Comparing the length with the
        // remainder also avoids adding an unchecked length to pos_.
        if (length > bytesLeft() - 6) throw XFileError(token.at, std::string(what) + " longer than the file");
        token.text = bytes_.substr(pos_ + 6, length);
        token.kind = id == kName ? XTokenKind::Name : XTokenKind::String;
        pos_ += 6 + length;
        if (id == kString && bytesLeft() >= 2) {
            // A string carries its own terminator, written as a 32-bit token.
            std::uint16_t after = readU16(pos_);
            if (after == kSemicolon || after == kComma) {
                pos_ += 2;
                // The upper half of a 32-bit terminator is zero, which is no valid token
                // identifier, so skipping it cannot swallow a real token. The bytes 14 00 00 00
                // are skipped whole; after a 16-bit 14 00 only two bytes go.
                if (bytesLeft() >= 2 && readU16(pos_) == 0) pos_ += 2;
            }
        }
        return token;
    }
    case kInteger:
        need(6, "integer");
        token.number = readU32(pos_ + 2);
        token.kind = XTokenKind::Integer;
        pos_ += 6;
        return token;
    case kGuid:
        need(18, "GUID");
        // These are the 16 raw bytes, whereas a GUID from a text file is its 36 characters. The
        // token kind is the same for both.
        token.text = bytes_.substr(pos_ + 2, 16);
        token.kind = XTokenKind::Guid;
        pos_ += 18;
        return token;
    case kIntegerList:
    case kFloatList: {
        const bool isFloat = id == kFloatList;
        need(6, isFloat ? "float list" : "integer list");
        std::uint32_t count = readU32(pos_ + 2);
        const std::size_t itemSize = isFloat ? floatSize_ : 4;
        // Dividing the space avoids multiplying an unchecked count. With 100 bytes left and 4-byte
        // floats, (100 - 6) / 4 allows 23 items. The check covers all the later reads of the list.
        if (count > (bytesLeft() - 6) / itemSize)
            throw XFileError(token.at, std::string(isFloat ? "float" : "integer") + " list of " +
                                           std::to_string(count) + " items longer than the file");
        pos_ += 6;
        // From here on calls deliver the items one by one until the counter reaches 0. A count of
        // 0 leaves no list open, and the next call decodes the token that follows.
        listLeft_ = count;
        listIsFloat_ = isFloat;
        return std::nullopt;
    }
    case kOpenBrace: token.kind = XTokenKind::OpenBrace; break;
    case kCloseBrace: token.kind = XTokenKind::CloseBrace; break;
    case kComma: token.kind = XTokenKind::Comma; break;
    case kSemicolon: token.kind = XTokenKind::Semicolon; break;
    case kTemplate: token.kind = XTokenKind::Template; break;
    default:
        // Brackets, the dot and the type keywords share one kind, so they cannot be told apart
        // afterwards. Identifiers outside the known ranges are an error, because the length of an
        // unknown token cannot be determined.
        if ((id >= kOpenParen && id <= kDot) || (id >= kFirstKeyword && id <= kLastKeyword)) {
            token.kind = XTokenKind::Other;
            break;
        }
        throw XFileError(token.at, "unknown token " + std::to_string(id));
    }
    // The tokens that reach this point consist of the identifier alone; those with a payload have
    // advanced and returned above.
    pos_ += 2;
    return token;
}

}  // namespace platform::d3dx9
