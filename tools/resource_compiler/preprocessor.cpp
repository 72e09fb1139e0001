// The script's preprocessor (see preprocessor.h).
#include "tools/resource_compiler/preprocessor.h"

#include <map>
#include <set>

#include "tools/resource_compiler/lexer.h"
#include "tools/resource_compiler/system_symbols.h"

namespace resource_compiler {
namespace {

// Deep enough for any real script, shallow enough to stop a file including itself.
constexpr int kMaxIncludeDepth = 32;
// emit() recurses once for each macro in a chain, so this bounds the call depth when many macros
// each expand to the next.
constexpr std::size_t kMaxExpansionDepth = 200;

// Handles one script per instance. processFile() walks a file's tokens, passing directives to
// directive() and the rest to emit(), and include() re-enters processFile() for a nested file.
// Macros, once-only paths and output are shared by all nested files, so a header's #define affects
// whatever follows its #include. The stack of open conditionals is local to each file, so an
// #ifdef must be closed in the file that opened it.
class Preprocessor {
public:
    explicit Preprocessor(const FileReader& reader) : reader_(reader) {
        // As the platform's own resource compiler does, so headers can tell a script from C.
        define("RC_INVOKED", 1);
    }

    // Only the outermost file's End token is appended; include() drops those of nested files, so
    // the parser sees a single End. The output is moved out, which makes an instance good for one
    // run.
    std::vector<Token> run(const std::string& path) {
        const std::optional<std::string> text = reader_(path);
        if (!text) throw ScriptError(SourcePosition{path, 1, 1}, "cannot open the script '" + path + "'");
        const Token end = processFile(path, *text, 0);
        out_.push_back(end);
        return std::move(out_);
    }

private:
    // One open conditional. `active` already accounts for the enclosing branches, so checking the
    // innermost entry is enough to decide whether a token is kept.
    struct Branch {
        bool active;        // tokens here are kept
        bool parentActive;  // the enclosing branch is kept
        bool seenElse;
        SourcePosition where;
        std::string directive;
    };

    // The token's position and line flag stay unset because emit() overwrites both on the copy it
    // outputs.
    void define(std::string_view name, std::uint32_t value) {
        Token number;
        number.kind = TokenKind::Number;
        number.text = std::to_string(value);
        number.value = value;
        macros_[std::string(name)] = {number};
    }

    // Processes one file and returns its End token.
    Token processFile(const std::string& path, const std::string& text, int depth) {
        const std::vector<Token> tokens = lexFile(path, text);
        std::vector<Branch> branches;
        auto active = [&] { return branches.empty() || branches.back().active; };
        std::size_t i = 0;
        // Relies on the lexer's closing End token; there is no other bounds check here or in the
        // scan for a directive's end.
        while (tokens[i].kind != TokenKind::End) {
            const Token& token = tokens[i];
            if (token.kind != TokenKind::Directive) {
                if (active()) {
                    if (token.kind == TokenKind::Invalid) throw ScriptError(token.where, token.text);
                    emit(token, token.where, {});
                }
                ++i;
                continue;
            }
            // A directive's arguments run up to the next token that starts a line. For "#define A
            // 1" at index 5, args holds tokens 6 and 7 and the loop resumes at 8.
            std::size_t end = i + 1;
            while (tokens[end].kind != TokenKind::End && !tokens[end].lineStart) ++end;
            const std::vector<Token> args(tokens.begin() + static_cast<long>(i) + 1,
                                          tokens.begin() + static_cast<long>(end));
            directive(token, args, branches, path, depth);
            i = end;
        }
        if (!branches.empty())
            throw ScriptError(branches.back().where, "#" + branches.back().directive + " has no matching #endif");
        return tokens[i];
    }

    // The result refers into `args`, so it is valid only as long as that vector.
    static const Token& macroName(const Token& directive, const std::vector<Token>& args) {
        if (args.empty()) throw ScriptError(directive.where, "#" + directive.text + " needs a macro name");
        if (args[0].kind == TokenKind::Invalid) throw ScriptError(args[0].where, args[0].text);
        if (args[0].kind != TokenKind::Identifier)
            throw ScriptError(args[0].where, "#" + directive.text + " needs a macro name, not " + describe(args[0]));
        return args[0];
    }

    // `used` is how many leading arguments belong to the directive; the error points at the first
    // one beyond them.
    static void expectNothingAfter(const Token& directive, const std::vector<Token>& args, std::size_t used) {
        if (args.size() > used)
            throw ScriptError(args[used].where, "unexpected " + describe(args[used]) + " after #" + directive.text);
    }

    // Conditionals are handled before the check for a skipped branch, because their nesting must
    // be tracked even there or an inner #endif would close the outer branch.
    void directive(const Token& token, const std::vector<Token>& args, std::vector<Branch>& branches,
                   const std::string& path, int depth) {
        const std::string& name = token.text;
        const bool active = branches.empty() || branches.back().active;
        if (name == "ifdef" || name == "ifndef") {
            bool taken = false;
            if (active) {
                const Token& macro = macroName(token, args);
                expectNothingAfter(token, args, 1);
                // count() is 0 or 1 for a map, so #ifdef is taken on 1 and #ifndef on 0. In a
                // skipped branch the name is not even checked, and `taken` stays false.
                taken = macros_.count(macro.text) == (name == "ifdef" ? 1u : 0u);
            }
            branches.push_back(Branch{taken, active, false, token.where, name});
            return;
        }
        if (name == "else" || name == "endif") {
            if (branches.empty()) throw ScriptError(token.where, "#" + name + " without #ifdef or #ifndef");
            // Tests the parent rather than the branch itself, since the #else after an untaken
            // #ifdef still belongs to live text.
            if (branches.back().parentActive) expectNothingAfter(token, args, 0);
            if (name == "endif") {
                branches.pop_back();
                return;
            }
            Branch& branch = branches.back();
            if (branch.seenElse) throw ScriptError(token.where, "a second #else for the same #" + branch.directive);
            branch.seenElse = true;
            // Without the parent test, an #else nested inside a skipped branch would switch its
            // tokens back on.
            branch.active = branch.parentActive && !branch.active;
            return;
        }
        if (name == "if") {
            // Only its nesting matters in a skipped branch; evaluating it is not supported.
            if (!active) {
                branches.push_back(Branch{false, false, false, token.where, name});
                return;
            }
            throw ScriptError(token.where, "unsupported directive #if (use #ifdef or #ifndef)");
        }
        if (!active) return;  // other directives in a skipped branch are not looked at
        if (name == "define") {
            const Token& macro = macroName(token, args);
            // Only a parenthesis touching the name introduces parameters. With the name F at
            // column 9, a '(' at column 10 is rejected, while "#define F (1)" has it at column 11
            // and is an ordinary body.
            if (args.size() > 1 && args[1].isPunctuator('(') && args[1].where.line == macro.where.line &&
                args[1].where.column == macro.where.column + static_cast<int>(macro.text.size()))
                throw ScriptError(args[1].where, "macros with parameters are not supported");
            std::vector<Token> body;
            for (std::size_t k = 1; k < args.size(); ++k) {
                if (args[k].kind == TokenKind::Invalid) throw ScriptError(args[k].where, args[k].text);
                body.push_back(args[k]);
            }
            // The body is stored unexpanded, so macros inside it are looked up at each use, and a
            // later redefinition simply replaces it. An empty body is kept too: the name expands
            // to nothing but still satisfies #ifdef.
            macros_[macro.text] = std::move(body);
        } else if (name == "undef") {
            const Token& macro = macroName(token, args);
            expectNothingAfter(token, args, 1);
            macros_.erase(macro.text);
        } else if (name == "include") {
            include(token, args, path, depth);
        } else if (name == "pragma") {
            pragma(token, args, path);
        } else if (name.empty()) {
            throw ScriptError(token.where, "'#' needs a directive name");
        } else {
            throw ScriptError(token.where, "unsupported directive #" + name);
        }
    }

    // "once" is honoured and "code_page" checked; other pragmas are another tool's business.
    void pragma(const Token& token, const std::vector<Token>& args, const std::string& path) {
        if (args.empty()) throw ScriptError(token.where, "#pragma needs a name");
        if (args[0].is(TokenKind::Identifier, "once")) {
            expectNothingAfter(token, args, 1);
            // Must be the same string that include() looks up, which holds because processFile()
            // receives the resolved path.
            onceFiles_.insert(path);
        } else if (args[0].is(TokenKind::Identifier, "code_page")) {
            const bool ansi = args.size() == 4 && args[1].isPunctuator('(') && args[3].isPunctuator(')') &&
                              ((args[2].kind == TokenKind::Number && args[2].value == 1252) ||
                               args[2].is(TokenKind::Identifier, "DEFAULT"));
            if (!ansi)
                throw ScriptError(args[0].where, "only code_page(1252), the platform's ANSI code page, is supported");
        }
    }

    void include(const Token& token, const std::vector<Token>& args, const std::string& path, int depth) {
        if (args.empty() || args[0].kind == TokenKind::Invalid || args[0].kind != TokenKind::HeaderName) {
            if (!args.empty() && args[0].kind == TokenKind::Invalid) throw ScriptError(args[0].where, args[0].text);
            throw ScriptError(args.empty() ? token.where : args[0].where,
                              "#include needs a file name in quotes or angle brackets");
        }
        expectNothingAfter(token, args, 1);
        const Token& file = args[0];
        if (file.systemHeader) {
            // System headers are never opened; a known name just makes the built-in constants
            // available.
            if (!isSystemHeader(file.text))
                throw ScriptError(file.where, "cannot open include file <" + file.text + ">");
            // The first system header of any name defines the whole set. Later ones do nothing, so
            // a constant the script has since removed with #undef stays removed. Names the script
            // defined beforehand keep their own values.
            if (!systemSymbolsDefined_) {
                systemSymbolsDefined_ = true;
                for (const SystemSymbol& symbol : systemSymbols())
                    if (!macros_.count(std::string(symbol.name))) define(symbol.name, symbol.value);
            }
            return;
        }
        // The script is at depth 0, so the deepest file allowed is at depth 31: an #include there
        // gives 31 + 1 = 32 and throws.
        if (depth + 1 >= kMaxIncludeDepth)
            throw ScriptError(file.where, "#include nested more than " + std::to_string(kMaxIncludeDepth) +
                                              " deep (does a file include itself?)");
        const std::string included = resolveRelative(path, file.text);
        if (onceFiles_.count(included)) return;
        const std::optional<std::string> text = reader_(included);
        if (!text) throw ScriptError(file.where, "cannot open include file \"" + file.text + "\"");
        processFile(included, *text, depth + 1);
    }

    // Appends the token, expanding it when it names a macro. Expanded tokens
    // carry the position of the use, so that errors point into the script.
    void emit(const Token& token, const SourcePosition& where, std::set<std::string> expanding) {
        // `expanding` holds the macros being expanded on the way to this token, and a name among
        // them is output as a plain identifier. With A defined as B and B as A, a use of A goes to
        // B, then to A again, which is emitted as it stands instead of recursing forever.
        if (token.kind == TokenKind::Identifier && !expanding.count(token.text)) {
            auto macro = macros_.find(token.text);
            if (macro != macros_.end()) {
                if (expanding.size() >= kMaxExpansionDepth)
                    throw ScriptError(where, "macro '" + token.text + "' expands through more than " +
                                                 std::to_string(kMaxExpansionDepth) + " macros");
                // The set is passed by value, so each part of a body starts from the same names.
                // In a body "Q Q", both uses of Q expand, because the first leaves no trace for
                // the second.
                expanding.insert(token.text);
                for (const Token& part : macro->second) emit(part, where, expanding);
                return;
            }
        }
        Token copy = token;
        copy.where = where;
        // Line starts have done their work in separating directives, and a flag from a macro's
        // body would not describe the place of use.
        copy.lineStart = false;
        out_.push_back(std::move(copy));
    }

    // Held by reference, so the caller's reader must outlive this object.
    const FileReader& reader_;
    std::map<std::string, std::vector<Token>> macros_;
    bool systemSymbolsDefined_ = false;
    std::set<std::string> onceFiles_;
    std::vector<Token> out_;
};

}  // namespace

std::vector<Token> preprocess(const std::string& path, const FileReader& reader) {
    return Preprocessor(reader).run(path);
}

}  // namespace resource_compiler
