// The tokens of a resource script as the lexer makes them and the
// preprocessor passes them on. Strings arrive decoded (escapes resolved) in
// the script's code page, the platform's ANSI one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/resource_compiler/diagnostic.h"

namespace resource_compiler {

enum class TokenKind {
    Identifier,
    Number,
    String,
    Punctuator,
    Directive,   // '#' first on a line; text is the directive's name
    HeaderName,  // the file after #include: text is what stood between the quotes or brackets
    Invalid,     // a lexical error, raised only if the token is not in a skipped #ifdef branch
    End,
};

struct Token {
    TokenKind kind = TokenKind::End;
    // Identifier and punctuator spelling, decoded string, directive name,
    // header name, or the message of an invalid token.
    std::string text;
    std::string raw;            // a string's characters before escapes were resolved
    std::uint32_t value = 0;    // a number's value
    bool systemHeader = false;  // HeaderName in <...>
    bool lineStart = false;     // first token of its line
    SourcePosition where;

    bool is(TokenKind k, std::string_view spelling) const { return kind == k && text == spelling; }
    bool isPunctuator(char c) const { return kind == TokenKind::Punctuator && text.size() == 1 && text[0] == c; }
};

// How a message names a token: 'BEGIN', "text", 42, the end of the file.
std::string describe(const Token& token);

}  // namespace resource_compiler
