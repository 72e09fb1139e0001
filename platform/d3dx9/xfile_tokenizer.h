// The X file's token stream: one tokenizer for the text and the binary
// encodings, so that the parser above it sees the same tokens from both.
// Binary integer and float lists come out one number per token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::d3dx9 {

// Text files locate by line and column (from 1); binary ones by byte offset,
// kept in `column` with `line` 0.
struct XSourceLocation {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// The one way a malformed file leaves the reader's inner layers.
class XFileError : public std::runtime_error {
public:
    XFileError(XSourceLocation at, const std::string& message) : std::runtime_error(message), at_(at) {}
    XSourceLocation where() const { return at_; }

private:
    XSourceLocation at_;
};

enum class XTokenKind {
    End,
    Name,
    String,
    Integer,
    Float,
    Guid,
    OpenBrace,
    CloseBrace,
    Comma,
    Semicolon,
    Template,
    Other,  // punctuation and type keywords that only template declarations use
};

struct XToken {
    XTokenKind kind = XTokenKind::End;
    XSourceLocation at;
    std::string_view text;  // name or string contents, a view into the file's bytes
    double number = 0;      // integer (exact) or float value
};

class XTokenizer {
public:
    // Checks the 16-byte header; throws XFileError for anything unreadable.
    explicit XTokenizer(std::string_view bytes);

    XToken next();
    bool isBinary() const { return binary_; }
    std::size_t bytesLeft() const { return bytes_.size() - pos_; }

private:
    XToken nextText();
    XToken nextBinary();
    std::optional<XToken> nextBinaryItem();  // nothing when a list header was consumed
    XSourceLocation here() const;
    void skipTextSpace();
    std::uint32_t readU32(std::size_t at) const;
    std::uint16_t readU16(std::size_t at) const;

    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool binary_ = false;
    std::size_t floatSize_ = 4;
    std::uint32_t line_ = 1;
    std::size_t lineStart_ = 0;
    // A binary list being handed out one number at a time.
    std::uint32_t listLeft_ = 0;
    bool listIsFloat_ = false;
};

// "name(line,col): message" or "name(offset N): message".
std::string formatLocated(std::string_view name, XSourceLocation at, std::string_view message);

}  // namespace platform::d3dx9
