// The front end's shared pieces: source locations, the diagnostics collector
// (located messages and the work budget every stage charges), tokens and the
// lexer, and the preprocessor that turns a file and its includes into tokens.
#pragma once

#include "platform/shader/shader_compiler.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shader::internal {

struct SourceLocation {
    std::uint32_t file = 0;
    int line = 1;
    int column = 1;
};

class Diagnostics {
public:
    explicit Diagnostics(std::string mainFile) { files_.push_back(std::move(mainFile)); }
    std::uint32_t addFile(std::string name) {
        files_.push_back(std::move(name));
        return static_cast<std::uint32_t>(files_.size() - 1);
    }
    const std::string& fileName(std::uint32_t file) const { return files_[file < files_.size() ? file : 0]; }
    void error(SourceLocation at, const std::string& message);
    void warning(SourceLocation at, const std::string& message);
    int errorCount() const { return errors_; }
    // Past this many errors the rest would be noise (and could grow without bound).
    bool tooManyErrors() const { return errors_ >= maxErrors; }
    const std::string& text() const { return text_; }

    // Every stage charges work here; once the budget is spent the compile fails.
    bool charge(std::uint64_t units = 1) {
        work_ += units;
        return work_ <= workBudget;
    }
    bool budgetSpent() const { return work_ > workBudget; }
    std::uint64_t work() const { return work_; }

    // The lexer counts every token it makes here, over all files of the
    // compile, so that memory stays bounded before any later stage's limit
    // applies. Past the limit the error is reported at `at`, once, and the
    // budget is spent, so every stage stops.
    bool countToken(SourceLocation at) {
        if (++tokens_ <= maxTokens) return true;
        if (tokens_ == maxTokens + 1) {
            error(at, "more than " + std::to_string(maxTokens) + " tokens: compilation exceeds its work limit");
            work_ = workBudget + 1;
        }
        return false;
    }

    static constexpr int maxErrors = 50;
    static constexpr std::uint64_t workBudget = 20'000'000;
    // Four times the preprocessor's output limit: room for directives,
    // inactive regions and files included more than once.
    static constexpr std::uint64_t maxTokens = std::uint64_t{1} << 20;

private:
    void add(SourceLocation at, const char* kind, const std::string& message);
    std::vector<std::string> files_;
    std::string text_;
    int errors_ = 0;
    int lines_ = 0;
    std::uint64_t work_ = 0;
    std::uint64_t tokens_ = 0;
};

enum class TokenKind : std::uint8_t { End, Identifier, Int, Float, String, Punct };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;
    SourceLocation loc;
    bool atLineStart = false;
    std::vector<std::uint16_t> hidden;  // macros that may not expand this token again
};

// Splits one file into tokens; bad characters are reported and skipped.
std::vector<Token> lexSource(std::string_view source, std::uint32_t file, Diagnostics& diagnostics);

// Runs the preprocessor over the main source; the result ends with an End token.
std::vector<Token> preprocess(std::string_view source, const CompileOptions& options, Diagnostics& diagnostics);

}  // namespace platform::shader::internal
