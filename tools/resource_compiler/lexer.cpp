// The script lexer (see lexer.h).
#include "tools/resource_compiler/lexer.h"

#include <cctype>
#include <limits>

namespace resource_compiler {
namespace {

bool isIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// For a character that is no digit the result, 99, is above every base, so one comparison with the
// base rejects both letters and digits too large for it, such as 8 in an octal number.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

constexpr std::string_view kPunctuators = ",|&+-~()*/{}";

// Turns one script into tokens in a single forward pass. run() alternates between skipping blanks
// and comments and lexing one token at pos_; the take and lex helpers all advance pos_, and line
// breaks go through takeLineBreak() so that positions stay right. Bad input mostly becomes an
// Invalid token whose text is the message; only an unclosed comment throws.
class Lexer {
public:
    Lexer(const std::string& fileName, std::string_view text) : file_(fileName), text_(text) {}

    std::vector<Token> run() {
        std::vector<Token> tokens;
        while (true) {
            skipSpaceAndComments();
            Token token;
            token.where = here();
            token.lineStart = lineStart_;
            // Cleared once the token has its copy, so only the first token of a line is marked and
            // a later # on that line is not taken for a directive.
            lineStart_ = false;
            // The list always ends with an End token, which carries the position where the text
            // stops.
            if (pos_ >= text_.size()) {
                token.kind = TokenKind::End;
                tokens.push_back(std::move(token));
                return tokens;
            }
            lexToken(token, tokens);
        }
    }

private:
    SourcePosition here() const { return SourcePosition{file_, line_, static_cast<int>(pos_ - lineBegin_) + 1}; }
    // Past the end this gives '\0', so looking ahead needs no bounds check. A zero byte in the
    // script looks the same, which is why the loops that must stop at the end compare pos_ with
    // the size.
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

    void newLine() {
        ++line_;
        // Columns count from here, so pos_ must already be past the break.
        lineBegin_ = pos_;
    }

    // Consumes a line break at pos_ ("\n", "\r\n" or "\r") if there is one.
    bool takeLineBreak() {
        if (peek() == '\r') {
            ++pos_;
            if (peek() == '\n') ++pos_;
        } else if (peek() == '\n') {
            ++pos_;
        } else {
            return false;
        }
        newLine();
        return true;
    }

    void skipSpaceAndComments() {
        while (pos_ < text_.size()) {
            const char c = peek();
            if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (c == '\r' || c == '\n') {
                takeLineBreak();
                // Breaks inside a block comment do not set this, so a # after a comment that began
                // behind other tokens starts no directive.
                lineStart_ = true;
            } else if (c == '\\' && (peek(1) == '\n' || peek(1) == '\r')) {
                // A continued line stays one logical line for directives.
                ++pos_;
                takeLineBreak();
            } else if (c == '/' && peek(1) == '/') {
                while (pos_ < text_.size() && peek() != '\n' && peek() != '\r') ++pos_;
            } else if (c == '/' && peek(1) == '*') {
                const SourcePosition start = here();
                pos_ += 2;
                while (true) {
                    // Reported at the opening of the comment, since the end of the file would not
                    // help to find it.
                    if (pos_ >= text_.size()) throw ScriptError(start, "comment is not closed by */");
                    if (peek() == '*' && peek(1) == '/') {
                        pos_ += 2;
                        break;
                    }
                    // Breaks are taken one by one to keep the line count right for the tokens
                    // after the comment.
                    if (!takeLineBreak()) ++pos_;
                }
            } else {
                return;
            }
        }
    }

    void lexToken(Token& token, std::vector<Token>& tokens) {
        const char c = peek();
        if (c == '#' && token.lineStart) {
            lexDirective(token, tokens);
        } else if (c == 'L' && peek(1) == '"') {
            ++pos_;  // wide strings are read like narrow ones, in the script's code page
            lexString(token);
            tokens.push_back(std::move(token));
        } else if (isIdentifierStart(c)) {
            token.kind = TokenKind::Identifier;
            token.text = takeWhile(isIdentifierChar);
            tokens.push_back(std::move(token));
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            lexNumber(token);
            tokens.push_back(std::move(token));
        } else if (c == '"') {
            lexString(token);
            tokens.push_back(std::move(token));
        } else if (kPunctuators.find(c) != std::string_view::npos) {
            token.kind = TokenKind::Punctuator;
            token.text = std::string(1, c);
            ++pos_;
            tokens.push_back(std::move(token));
        } else {
            token.kind = TokenKind::Invalid;
            token.text = std::string("unexpected character '") + c + "'";
            // Control and non-ASCII bytes are shown by number, as they may not be readable in a
            // message.
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                token.text = "unexpected byte " + std::to_string(static_cast<unsigned char>(c)) + " in the script";
            // The bad character is consumed so that the loop in run() moves on.
            ++pos_;
            tokens.push_back(std::move(token));
        }
    }

    std::string takeWhile(bool (*accept)(char)) {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && accept(peek())) ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    void skipBlanks() {
        while (peek() == ' ' || peek() == '\t') ++pos_;
    }

    void lexDirective(Token& token, std::vector<Token>& tokens) {
        ++pos_;
        skipBlanks();
        token.kind = TokenKind::Directive;
        token.text = takeWhile(isIdentifierChar);
        // Compared before the token is moved into the list, after which its text can no longer be
        // relied on.
        const bool include = token.text == "include";
        tokens.push_back(std::move(token));
        if (!include) return;
        // The file name is taken as written: backslashes in it are path separators, not escapes.
        skipBlanks();
        const char open = peek();
        // Without a delimiter no file name token is made; the rest of the line is lexed as
        // ordinary tokens.
        if (open != '"' && open != '<') return;
        const char close = open == '"' ? '"' : '>';
        Token name;
        name.kind = TokenKind::HeaderName;
        name.systemHeader = open == '<';
        name.where = here();
        ++pos_;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && peek() != close && peek() != '\n' && peek() != '\r') ++pos_;
        if (peek() != close) {
            // pos_ stays at the line break, so the next token is still marked as starting a line.
            name.kind = TokenKind::Invalid;
            name.text = std::string("the #include file name has no closing ") + close;
        } else {
            name.text = std::string(text_.substr(start, pos_ - start));
            ++pos_;
        }
        tokens.push_back(std::move(name));
    }

    void lexNumber(Token& token) {
        // Takes letters along with digits, so that 12ab is one invalid number and not a number
        // followed by a name.
        const std::string spelling = takeWhile(isIdentifierChar);
        token.text = spelling;
        std::size_t end = spelling.size();
        while (end > 0 && std::string_view("uUlL").find(spelling[end - 1]) != std::string_view::npos) --end;
        std::string_view digits(spelling.data(), end);
        unsigned base = 10;
        // Needs a digit after the prefix: a bare 0x falls through to octal, where the x is
        // rejected. 0x1F gives 31, 010 gives 8, and a lone 0 stays decimal.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            digits.remove_prefix(2);
        } else if (digits.size() > 1 && digits[0] == '0') {
            base = 8;
            digits.remove_prefix(1);
        }
        std::uint64_t value = 0;
        for (char d : digits) {
            const int v = digitValue(d);
            if (v >= static_cast<int>(base)) {
                token.kind = TokenKind::Invalid;
                token.text = "invalid number '" + spelling + "'";
                return;
            }
            value = value * base + static_cast<unsigned>(v);
            // Checked after each digit, so the value before a step fits in 32 bits and the 64-bit
            // product cannot overflow.
            if (value > std::numeric_limits<std::uint32_t>::max()) {
                token.kind = TokenKind::Invalid;
                token.text = "number '" + spelling + "' does not fit in 32 bits";
                return;
            }
        }
        if (digits.empty()) {
            token.kind = TokenKind::Invalid;
            token.text = "invalid number '" + spelling + "'";
            return;
        }
        token.kind = TokenKind::Number;
        token.value = static_cast<std::uint32_t>(value);
    }

    // Escapes as the script language has them; "" inside a string is one quote.
    void lexString(Token& token) {
        token.kind = TokenKind::String;
        ++pos_;
        const std::size_t start = pos_;
        std::string decoded;
        // Holds the first bad escape while scanning goes on to the closing quote; stopping at once
        // would leave the rest of the string to be lexed as script.
        std::string badEscape;
        while (true) {
            // The comparison is >= because a backslash as the very last character moves pos_ one
            // past the end. This error takes precedence over a bad escape seen earlier.
            if (pos_ >= text_.size() || peek() == '\n' || peek() == '\r') {
                token.kind = TokenKind::Invalid;
                token.text = "string is not closed before the end of the line";
                return;
            }
            const char c = peek();
            if (c == '"') {
                if (peek(1) == '"') {
                    decoded += '"';
                    pos_ += 2;
                    continue;
                }
                // The text between the quotes as written, with escapes and doubled quotes left
                // undecoded.
                token.raw = std::string(text_.substr(start, pos_ - start));
                ++pos_;
                break;
            }
            if (c != '\\') {
                decoded += c;
                ++pos_;
                continue;
            }
            const char e = peek(1);
            pos_ += 2;
            switch (e) {
            case 'n': decoded += '\n'; break;
            case 't': decoded += '\t'; break;
            case 'r': decoded += '\r'; break;
            case 'a': decoded += '\x08'; break;  // in menu texts: what follows is right-aligned
            case '\\': decoded += '\\'; break;
            case '"': decoded += '"'; break;
            case 'x':
            case 'X': {
                unsigned v = 0;
                int count = 0;
                // Two digits at most: \x414 is the character 0x41 followed by a plain 4.
                while (count < 2 && digitValue(peek()) < 16) {
                    v = v * 16 + static_cast<unsigned>(digitValue(peek()));
                    ++pos_;
                    ++count;
                }
                if (count == 0 && badEscape.empty()) badEscape = "\\x needs hexadecimal digits";
                decoded += static_cast<char>(v);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    unsigned v = static_cast<unsigned>(e - '0');
                    // Up to three digits, the first already in v: \101 gives 64 + 1 = 65, while
                    // \777 gives 511 and is refused.
                    for (int count = 1; count < 3 && peek() >= '0' && peek() <= '7'; ++count, ++pos_)
                        v = v * 8 + static_cast<unsigned>(peek() - '0');
                    if (v > 0xFF && badEscape.empty()) badEscape = "octal escape is larger than 0377";
                    decoded += static_cast<char>(v & 0xFF);
                } else if (badEscape.empty()) {
                    badEscape = std::string("unknown escape sequence '\\") + e + "' (a backslash is written '\\\\')";
                }
                if (e == '\n' || e == '\r') --pos_;  // let the line check above see it
            }
        }
        if (!badEscape.empty()) {
            token.kind = TokenKind::Invalid;
            token.text = badEscape;
            return;
        }
        token.text = std::move(decoded);
    }

    // A reference, so the name must outlive the Lexer.
    const std::string& file_;
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t lineBegin_ = 0;
    int line_ = 1;
    // True from the start, so that a # opening the script is a directive.
    bool lineStart_ = true;
};

}  // namespace

std::vector<Token> lexFile(const std::string& fileName, std::string_view text) { return Lexer(fileName, text).run(); }

}  // namespace resource_compiler
