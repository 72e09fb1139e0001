// The lexer: identifiers, numbers (with f/h/l/u suffixes), strings and the
// punctuators, with C comments and backslash-newline continuations skipped.
#include "platform/shader/internal/front_end.h"

#include <cctype>

namespace platform::shader::internal {
namespace {

// Cuts source text into tokens that carry their location and whether they open a logical line.
// lexSource skips blanks, comments and continuations, and picks the kind of token from its first
// character. The advance lambda is the one place that moves the position, so line and column stay
// in step with it. Errors go to diag and scanning carries on, though diag can also end the loop
// early. In the punctuator table the first match wins, so a longer entry must precede its own
// prefixes: <<= before << before <.
constexpr std::string_view punctuators[] = {
    "<<=", ">>=", "++", "--", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "==", "!=", "<=", ">=",
    "&&",  "||",  "<<", ">>", "##", "::", "+",  "-",  "*",  "/",  "%",  "<",  ">",  "=",  "!",  "~",
    "&",   "|",   "^",  "?",  ":",  ";",  ",",  ".",  "(",  ")",  "[",  "]",  "{",  "}",  "#",
};

// The cast matters in these three helpers: passing a negative char to the cctype functions is
// undefined behaviour.
bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// Returns the tokens read so far even after errors or an early stop, with no end marker added;
// failure shows in diag.
std::vector<Token> lexSource(std::string_view src, std::uint32_t file, Diagnostics& diag) {
    std::vector<Token> tokens;
    std::size_t p = 0;
    int line = 1, col = 1;
    bool lineStart = true;
    // Stops at the end of src, so callers may ask for more than is left, as after an unterminated
    // comment.
    auto advance = [&](std::size_t n) {
        for (std::size_t k = 0; k < n && p < src.size(); ++k, ++p) {
            if (src[p] == '\n') {
                ++line;
                col = 1;
                lineStart = true;
            } else {
                ++col;
            }
        }
    };
    while (p < src.size()) {
        if (!diag.charge()) break;
        const char c = src[p];
        if (c == '\\' && p + 1 < src.size() &&
            (src[p + 1] == '\n' || (src[p + 1] == '\r' && p + 2 < src.size() && src[p + 2] == '\n'))) {
            // A continued line is still the same logical line for directives.
            const bool keep = lineStart;
            // Three characters for backslash, CR, LF and two for backslash, LF. The physical line
            // count still rises, so later locations match the source.
            advance(src[p + 1] == '\r' ? 3 : 2);
            lineStart = keep;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            advance(1);
            continue;
        }
        if (c == '/' && p + 1 < src.size() && src[p + 1] == '/') {
            while (p < src.size() && src[p] != '\n') advance(1);
            // The newline is left for the whitespace branch, which marks the next token as opening
            // a line.
            continue;
        }
        if (c == '/' && p + 1 < src.size() && src[p + 1] == '*') {
            const SourceLocation at{file, line, col};
            const bool keep = lineStart;
            advance(2);
            while (p < src.size() && !(src[p] == '*' && p + 1 < src.size() && src[p + 1] == '/')) advance(1);
            if (p >= src.size()) diag.error(at, "unterminated comment");
            advance(2);
            // advance sets the flag at a newline inside the comment, but a comment that follows a
            // token does not begin a new logical line, so a # after it is no line opener.
            if (!keep) lineStart = false;
            continue;
        }
        if (!diag.countToken({file, line, col})) break;
        Token t;
        t.loc = {file, line, col};
        t.atLineStart = lineStart;
        lineStart = false;
        const std::size_t start = p;
        if (isIdentStart(c)) {
            while (p < src.size() && isIdentChar(src[p])) advance(1);
            t.kind = TokenKind::Identifier;
        } else if (isDigit(c) || (c == '.' && p + 1 < src.size() && isDigit(src[p + 1]))) {
            bool isFloat = false;
            if (c == '0' && p + 1 < src.size() && (src[p + 1] == 'x' || src[p + 1] == 'X')) {
                advance(2);
                while (p < src.size() && std::isxdigit(static_cast<unsigned char>(src[p]))) advance(1);
            } else {
                while (p < src.size() && isDigit(src[p])) advance(1);
                if (p < src.size() && src[p] == '.') {
                    isFloat = true;
                    advance(1);
                    while (p < src.size() && isDigit(src[p])) advance(1);
                }
                if (p < src.size() && (src[p] == 'e' || src[p] == 'E')) {
                    // Looks ahead before taking the e: 1e-3 is one float, but in 2em no digit
                    // follows, so the number ends at 2 and em becomes an identifier.
                    std::size_t q = p + 1;
                    if (q < src.size() && (src[q] == '+' || src[q] == '-')) ++q;
                    if (q < src.size() && isDigit(src[q])) {
                        isFloat = true;
                        advance(q - p);
                        while (p < src.size() && isDigit(src[p])) advance(1);
                    }
                }
            }
            // A run of suffix letters is taken whole and stays in the token text; f or h makes
            // even 1f a float, while l and u leave the kind alone.
            while (p < src.size() && std::string_view("fFhHlLuU").find(src[p]) != std::string_view::npos) {
                if (src[p] == 'f' || src[p] == 'F' || src[p] == 'h' || src[p] == 'H') isFloat = true;
                advance(1);
            }
            t.kind = isFloat ? TokenKind::Float : TokenKind::Int;
        } else if (c == '"') {
            advance(1);
            while (p < src.size() && src[p] != '"' && src[p] != '\n') advance(src[p] == '\\' ? 2 : 1);
            // The scan above steps over a backslash and the character after it together, so an
            // escaped quote does not close the string. A bare newline ends it as an error, and the
            // token is still added.
            if (p >= src.size() || src[p] != '"') {
                diag.error(t.loc, "unterminated string");
            } else {
                advance(1);
            }
            t.kind = TokenKind::String;
        } else {
            std::string_view rest = src.substr(p);
            std::size_t len = 0;
            for (std::string_view punct : punctuators) {
                if (rest.starts_with(punct)) {
                    len = punct.size();
                    break;
                }
            }
            if (len == 0) {
                diag.error(t.loc,
                           std::string("unexpected character '") +
                               (std::isprint(static_cast<unsigned char>(c)) ? std::string(1, c) : std::string("?")) +
                               "'");
                // Skipped without adding a token, so one stray character costs one error.
                advance(1);
                continue;
            }
            advance(len);
            t.kind = TokenKind::Punct;
        }
        t.text = std::string(src.substr(start, p - start));
        tokens.push_back(std::move(t));
    }
    return tokens;
}

}  // namespace platform::shader::internal
