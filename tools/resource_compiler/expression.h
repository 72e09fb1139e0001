// Number and style expressions of a script. Arithmetic is the platform
// compiler's: 32-bit, wrapping, with | & + - * / ~ and unary minus over
// numbers and parentheses. A style is a chain of terms joined by |, where
// NOT term clears the term's bits from what the chain holds so far (a
// control's default style to begin with).
#pragma once

#include <cstdint>
#include <string_view>

#include "tools/resource_compiler/token_cursor.h"

namespace resource_compiler {

std::uint32_t parseExpression(TokenCursor& cursor);
std::uint32_t parseStyle(TokenCursor& cursor, std::uint32_t initial);

// An expression that must fit a field; `what` names the field in the message.
std::uint16_t parseWord(TokenCursor& cursor, std::string_view what);  // -32768 to 65535
std::int16_t parseShort(TokenCursor& cursor, std::string_view what);  // -32768 to 32767

// Whether the next token can start an expression.
bool startsExpression(const Token& token);

}  // namespace resource_compiler
