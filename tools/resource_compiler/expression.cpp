// Number and style expressions (see expression.h).
#include "tools/resource_compiler/expression.h"

#include <string>

namespace resource_compiler {
namespace {

// Evaluates constant expressions while parsing them, with no tree in between. Each level of
// precedence calls the next tighter one: |, then &, then + and -, then * and /, then a single
// operand. A parenthesis calls back to the top, which is why parseOr is declared ahead of its
// definition. Values travel as unsigned 32-bit numbers that wrap, so -1 is 0xFFFFFFFF, and the
// 16-bit entry points check the range only once the result is known.
std::uint32_t parseOr(TokenCursor& cursor);

std::uint32_t parsePrimary(TokenCursor& cursor) {
    const Token& token = cursor.next();
    // Lives until this call returns, recursive calls included, so one guard is held for each open
    // parenthesis or prefix sign.
    const NestingGuard nesting(cursor, token);
    if (token.kind == TokenKind::Number) return token.value;
    if (token.isPunctuator('(')) {
        const std::uint32_t value = parseOr(cursor);
        cursor.expectPunctuator(')', "to close the parenthesis");
        return value;
    }
    // The sign takes just the next operand, so -2*3 is (-2)*3.
    if (token.isPunctuator('-')) return 0u - parsePrimary(cursor);
    if (token.isPunctuator('~')) return ~parsePrimary(cursor);
    if (token.kind == TokenKind::Identifier) {
        if (sameKeyword(token.text, "NOT")) cursor.fail(token, "NOT can only start a term of a style");
        // Macros were expanded before parsing; what is left names nothing.
        cursor.fail(token, "undefined symbol '" + token.text + "'");
    }
    cursor.fail(token, "expected a number, found " + describe(token));
}

std::uint32_t parseProduct(TokenCursor& cursor) {
    std::uint32_t value = parsePrimary(cursor);
    while (cursor.peek().isPunctuator('*') || cursor.peek().isPunctuator('/')) {
        const Token& op = cursor.next();
        const std::uint32_t right = parsePrimary(cursor);
        if (op.text == "*") {
            value *= right;
            continue;
        }
        if (right == 0) cursor.fail(op, "division by zero");
        // Signed, as the platform compiler divides; the one overflowing case wraps.
        const auto a = static_cast<std::int64_t>(static_cast<std::int32_t>(value));
        const auto b = static_cast<std::int64_t>(static_cast<std::int32_t>(right));
        // Signed, -6 / 4 is -1, where unsigned division would give 1073741822. In 64 bits
        // -2147483648 / -1 is 2147483648, which the cast stores as 0x80000000.
        value = static_cast<std::uint32_t>(a / b);
    }
    return value;
}

std::uint32_t parseSum(TokenCursor& cursor) {
    std::uint32_t value = parseProduct(cursor);
    while (cursor.peek().isPunctuator('+') || cursor.peek().isPunctuator('-')) {
        // Folding into value as it goes groups from the left: 10-3-2 is 5.
        const bool plus = cursor.next().text == "+";
        const std::uint32_t right = parseProduct(cursor);
        value = plus ? value + right : value - right;
    }
    return value;
}

std::uint32_t parseAnd(TokenCursor& cursor) {
    std::uint32_t value = parseSum(cursor);
    while (cursor.takePunctuator('&')) value &= parseSum(cursor);
    return value;
}

std::uint32_t parseOr(TokenCursor& cursor) {
    std::uint32_t value = parseAnd(cursor);
    while (cursor.takePunctuator('|')) value |= parseAnd(cursor);
    return value;
}

std::string signedText(std::uint32_t value) { return std::to_string(static_cast<std::int32_t>(value)); }

}  // namespace

// Looks at the token without consuming it. NOT is left out because parseStyle alone accepts it;
// another identifier counts, and parsePrimary then reports it as undefined.
bool startsExpression(const Token& token) {
    return token.kind == TokenKind::Number || token.isPunctuator('(') || token.isPunctuator('-') ||
           token.isPunctuator('~') || (token.kind == TokenKind::Identifier && !sameKeyword(token.text, "NOT"));
}

std::uint32_t parseExpression(TokenCursor& cursor) { return parseOr(cursor); }

// Applies the terms to initial from left to right: 0x50 with "NOT 0x10 | 0x3" becomes 0x40, then
// 0x43. Terms are read with parseAnd, which leaves each '|' to this loop so that NOT can follow
// it.
std::uint32_t parseStyle(TokenCursor& cursor, std::uint32_t initial) {
    std::uint32_t style = initial;
    do {
        if (cursor.takeKeyword("NOT"))
            style &= ~parseAnd(cursor);
        else
            style |= parseAnd(cursor);
    } while (cursor.takePunctuator('|'));
    return style;
}

std::uint16_t parseWord(TokenCursor& cursor, std::string_view what) {
    const Token& first = cursor.peek();
    const std::uint32_t value = parseExpression(cursor);
    // Accepts 0 to 65535 and, as wrapped values, -32768 to -1, so -1 is stored as 0xFFFF while
    // 70000 and -32769 fail.
    if (value > 0xFFFF && value < 0xFFFF8000u)
        cursor.fail(first, std::string(what) + " " + (value > 0x7FFFFFFF ? signedText(value) : std::to_string(value)) +
                               " does not fit in 16 bits");
    return static_cast<std::uint16_t>(value);
}

std::int16_t parseShort(TokenCursor& cursor, std::string_view what) {
    const Token& first = cursor.peek();
    const std::uint32_t value = parseExpression(cursor);
    // Narrower than parseWord: 40000 fits a word but fails here, and 0xFFFF8000 passes as -32768.
    if (value > 0x7FFF && value < 0xFFFF8000u)
        cursor.fail(first, std::string(what) + " " + signedText(value) + " is outside -32768 to 32767");
    return static_cast<std::int16_t>(static_cast<std::int32_t>(value));
}

}  // namespace resource_compiler
