// A read position in the preprocessed tokens, with the checks every
// statement parser needs: keywords (matched without regard to letter case),
// punctuators, blocks written BEGIN/END or braces, and located failures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/resource_compiler/token.h"

namespace resource_compiler {

class TokenCursor {
public:
    explicit TokenCursor(const std::vector<Token>& tokens) : tokens_(tokens) {}

    const Token& peek(std::size_t ahead = 0) const;
    const Token& next();
    bool atEnd() const { return peek().kind == TokenKind::End; }

    bool isKeyword(std::string_view keyword, std::size_t ahead = 0) const;
    bool takeKeyword(std::string_view keyword);
    bool takePunctuator(char c);
    void expectPunctuator(char c, std::string_view context);
    // BEGIN or {, END or }.
    bool isBlockOpen() const;
    bool isBlockClose() const;
    void expectBlockOpen(std::string_view context);

    [[noreturn]] void fail(const Token& at, std::string message) const;

private:
    friend class NestingGuard;
    const std::vector<Token>& tokens_;
    std::size_t pos_ = 0;
    int nesting_ = 0;
};

// Held while a parser recurses (parentheses, popups), so that no input can
// exhaust the stack: past the limit the script is refused where it nests.
class NestingGuard {
public:
    NestingGuard(TokenCursor& cursor, const Token& at);
    ~NestingGuard() { --cursor_.nesting_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    TokenCursor& cursor_;
};

// Keyword spelling compared without regard to letter case.
bool sameKeyword(std::string_view word, std::string_view keyword);

}  // namespace resource_compiler
