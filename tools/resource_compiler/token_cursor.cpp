// The token read position (see token_cursor.h).
#include "tools/resource_compiler/token_cursor.h"

#include <cctype>

namespace resource_compiler {

// Steps forward through the token list, with the token checks built on peek(), which looks without
// moving. The take calls consume a token only when it matches, while the expect calls throw a
// ScriptError through fail() when it does not. Keywords must agree in length as well as letters,
// so "begin" opens a block and "BEGINX" does not.
bool sameKeyword(std::string_view word, std::string_view keyword) {
    if (word.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(word[i])) != std::toupper(static_cast<unsigned char>(keyword[i])))
            return false;
    return true;
}

const Token& TokenCursor::peek(std::size_t ahead) const {
    const std::size_t at = pos_ + ahead;
    // The list must not be empty, since back() needs an element.
    return at < tokens_.size() ? tokens_[at] : tokens_.back();  // the last token is End
}

const Token& TokenCursor::next() {
    const Token& token = peek();
    // The position never passes End, so further calls keep returning it.
    if (token.kind != TokenKind::End) ++pos_;
    return token;
}

bool TokenCursor::isKeyword(std::string_view keyword, std::size_t ahead) const {
    const Token& token = peek(ahead);
    return token.kind == TokenKind::Identifier && sameKeyword(token.text, keyword);
}

bool TokenCursor::takeKeyword(std::string_view keyword) {
    if (!isKeyword(keyword)) return false;
    next();
    return true;
}

bool TokenCursor::takePunctuator(char c) {
    if (!peek().isPunctuator(c)) return false;
    next();
    return true;
}

void TokenCursor::expectPunctuator(char c, std::string_view context) {
    // A failed take leaves the position alone, so peek() still gives the offending token.
    if (!takePunctuator(c))
        fail(peek(), std::string("expected '") + c + "' " + std::string(context) + ", found " + describe(peek()));
}

bool TokenCursor::isBlockOpen() const { return isKeyword("BEGIN") || peek().isPunctuator('{'); }
bool TokenCursor::isBlockClose() const { return isKeyword("END") || peek().isPunctuator('}'); }

void TokenCursor::expectBlockOpen(std::string_view context) {
    if (!isBlockOpen()) fail(peek(), "expected BEGIN " + std::string(context) + ", found " + describe(peek()));
    next();
}

NestingGuard::NestingGuard(TokenCursor& cursor, const Token& at) : cursor_(cursor) {
    constexpr int kMaxNesting = 200;
    // Tested before counting, because a constructor that throws gets no destructor call to undo
    // the increment. With 200 guards alive, the next one fails.
    if (cursor_.nesting_ >= kMaxNesting)
        cursor_.fail(at, "nested more than " + std::to_string(kMaxNesting) + " levels deep");
    ++cursor_.nesting_;
}

void TokenCursor::fail(const Token& at, std::string message) const { throw ScriptError(at.where, std::move(message)); }

}  // namespace resource_compiler
