// The preprocessor: conditionals, object-like and function-like macros (with
// hide sets so no macro expands inside itself), and #include through the
// caller's FileLoader. Every expansion is charged to the work budget.
#include "platform/shader/internal/front_end.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>

namespace platform::shader::internal {
namespace {

// One macro definition. Tokens remember the `id` of each macro they must not expand again, so hide
// sets compare numbers rather than names. `functionLike` is kept apart from `params` because a
// macro defined with () has no parameters and still needs parentheses to be invoked.
struct MacroDef {
    std::uint16_t id = 0;
    bool functionLike = false;
    std::vector<std::string> params;
    std::vector<Token> body;
};

// One open #if group. `active` is only ever set together with `parentActive`, so the innermost
// entry alone tells whether tokens are live. `taken` stays true once a branch was chosen, which
// shuts out the later #elif and #else branches. `loc` is the # that opened the group, for the
// unterminated message.
struct Conditional {
    bool parentActive = true;
    bool active = true;
    bool taken = false;
    bool seenElse = false;
    SourceLocation loc;
};

// A file being read, lexed whole when it is opened. `pos` is the next unread token, `name` is the
// path that nested includes are resolved against, and `conditionalBase` is how many conditionals
// were open on entry.
struct FileState {
    std::vector<Token> tokens;
    std::size_t pos = 0;
    std::string name;
    std::size_t conditionalBase = 0;
};

// Compared with the number of open files, which counts the main source too: an include is refused
// once 17 files are open, so includes nest 16 deep.
constexpr int maxIncludeDepth = 16;
// Bounds the recursion between expand and expandList, where each macro call inside another call's
// argument goes one level deeper.
constexpr int maxArgumentDepth = 32;
// The limit is 262144 tokens. It applies to the final output, to one expanded argument, and to one
// expansion together with the stack it is pushed onto.
constexpr std::size_t maxOutputTokens = 1u << 18;  // far above any real effect file

// Keeps the trailing separator so a file name can be appended directly: "fx/common/a.fxh" gives
// "fx/common/", and a bare "a.fxh" gives an empty string. Both slash styles count.
std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Constant expressions of #if over 64-bit integers; errors leave `ok` false.
class ConditionEvaluator {
public:
    // The token list is held by reference and must outlive the evaluator. `at` is the position
    // reported when an error lies past the last token.
    ConditionEvaluator(const std::vector<Token>& tokens, Diagnostics& diag, SourceLocation at)
        : t_(tokens), diag_(diag), at_(at) {}
    // Parses one full expression and then requires that no token is left, so "1 2" is an error
    // rather than 1. Any failure gives nullopt, whatever value was computed on the way.
    std::optional<long long> evaluate() {
        long long v = ternary(0);
        if (ok_ && pos_ < t_.size()) fail(t_[pos_].loc, "unexpected '" + t_[pos_].text + "' in #if");
        if (!ok_) return std::nullopt;
        return v;
    }

private:
    // Only the first error is reported. The parse carries on with dummy zeros while it unwinds,
    // and those would otherwise cause follow-up messages.
    void fail(SourceLocation at, const std::string& message) {
        if (ok_) diag_.error(at, message);
        ok_ = false;
    }
    bool accept(std::string_view p) {
        if (pos_ < t_.size() && t_[pos_].kind == TokenKind::Punct && t_[pos_].text == p) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Handles the lowest-precedence operator on top of binary(). The recursion for the last arm
    // makes a ? b : c ? d : e group to the right. Both arms are parsed whatever the condition is,
    // since their tokens have to be consumed.
    long long ternary(int depth) {
        long long c = binary(0, depth);
        if (accept("?")) {
            long long a = ternary(depth + 1);
            if (!accept(":")) fail(here(), "expected ':' in #if");
            long long b = ternary(depth + 1);
            return c ? a : b;
        }
        return c;
    }
    SourceLocation here() const { return pos_ < t_.size() ? t_[pos_].loc : at_; }
    // Higher numbers bind tighter. Zero means "not a binary operator", which is how tokens such as
    // ')', '?' and ':' end a subexpression in binary().
    static int precedence(const std::string& op) {
        static const std::map<std::string, int, std::less<>> table = {
            {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7},  {">", 7},
            {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};
        auto it = table.find(op);
        return it == table.end() ? 0 : it->second;
    }
    // Precedence climbing: takes one operand, then keeps folding in operators that bind tighter
    // than `minPrec`. An operator of equal precedence stops the inner call, which makes operators
    // left-associative. For 10 - 3 - 2 the inner call with minPrec 9 returns 3 at the second '-',
    // so lhs becomes 7 and then 5.
    long long binary(int minPrec, int depth) {
        long long lhs = unary(depth);
        while (ok_ && pos_ < t_.size() && t_[pos_].kind == TokenKind::Punct) {
            const std::string op = t_[pos_].text;
            const int prec = precedence(op);
            if (prec == 0 || prec <= minPrec) break;
            const SourceLocation at = t_[pos_].loc;
            ++pos_;
            const long long rhs = binary(prec, depth + 1);
            // Shifts, sums, differences and products are done on unsigned copies because signed
            // overflow is undefined in C++, whereas unsigned values wrap. Shift counts are masked
            // to 0..63 for the same reason: 1 << 65 shifts by 1 and gives 2.
            const unsigned long long ul = static_cast<unsigned long long>(lhs),
                                     ur = static_cast<unsigned long long>(rhs);
            if (op == "||")
                lhs = lhs || rhs;
            else if (op == "&&")
                lhs = lhs && rhs;
            else if (op == "|")
                lhs = lhs | rhs;
            else if (op == "^")
                lhs = lhs ^ rhs;
            else if (op == "&")
                lhs = lhs & rhs;
            else if (op == "==")
                lhs = lhs == rhs;
            else if (op == "!=")
                lhs = lhs != rhs;
            else if (op == "<")
                lhs = lhs < rhs;
            else if (op == ">")
                lhs = lhs > rhs;
            else if (op == "<=")
                lhs = lhs <= rhs;
            else if (op == ">=")
                lhs = lhs >= rhs;
            else if (op == "<<")
                lhs = static_cast<long long>(ul << (ur & 63u));
            else if (op == ">>")
                lhs = static_cast<long long>(ul >> (ur & 63u));
            else if (op == "+")
                lhs = static_cast<long long>(ul + ur);
            else if (op == "-")
                lhs = static_cast<long long>(ul - ur);
            else if (op == "*")
                lhs = static_cast<long long>(ul * ur);
            else if (rhs == 0 || (rhs == -1 && lhs == std::numeric_limits<long long>::min())) {
                // This branch also covers the smallest 64-bit value divided by -1, whose quotient
                // does not fit and which can trap just like a zero divisor.
                fail(at, "division by zero in #if");
                return 0;
            } else if (op == "/")
                lhs = lhs / rhs;
            else
                lhs = lhs % rhs;
        }
        return lhs;
    }
    long long unary(int depth) {
        // Every nested operand, prefix operator and parenthesis raises `depth` on its way here, so
        // this one check bounds the whole recursive descent and protects the call stack.
        if (depth > 200) {
            fail(here(), "#if expression nested too deeply");
            return 0;
        }
        if (accept("!")) return !unary(depth + 1);
        if (accept("~")) return ~unary(depth + 1);
        // Negation goes through unsigned arithmetic so that the smallest 64-bit value wraps to
        // itself instead of overflowing.
        if (accept("-")) return static_cast<long long>(0ull - static_cast<unsigned long long>(unary(depth + 1)));
        if (accept("+")) return unary(depth + 1);
        if (accept("(")) {
            long long v = ternary(depth + 1);
            if (!accept(")")) fail(here(), "expected ')' in #if");
            return v;
        }
        // Digits are accumulated by hand, so overflow wraps modulo 2^64. With "0x1F" the loop
        // starts after the prefix and computes 1, then 1 * 16 + 15 = 31.
        if (pos_ < t_.size() && t_[pos_].kind == TokenKind::Int) {
            const std::string& s = t_[pos_++].text;
            unsigned long long v = 0;
            const bool hex = s.size() > 1 && (s[1] == 'x' || s[1] == 'X');
            for (std::size_t k = hex ? 2 : 0; k < s.size(); ++k) {
                const char c = s[k];
                int d = -1;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    d = c - 'A' + 10;
                // The first character that is not a digit ends the number, so a suffix is ignored:
                // "42u" gives 42.
                if (d < 0) break;
                v = v * (hex ? 16u : 10u) + static_cast<unsigned>(d);
            }
            return static_cast<long long>(v);
        }
        // Identifiers left after expansion count as zero.
        if (pos_ < t_.size() && t_[pos_].kind == TokenKind::Identifier) {
            // `true` is the one identifier with a value of its own; it counts as 1.
            const bool isTrue = t_[pos_].text == "true";
            ++pos_;
            return isTrue ? 1 : 0;
        }
        fail(here(), pos_ < t_.size() ? "unexpected '" + t_[pos_].text + "' in #if" : "missing expression in #if");
        return 0;
    }

    // Macro-expanded tokens of the condition, with `defined` already replaced by 1 or 0.
    const std::vector<Token>& t_;
    Diagnostics& diag_;
    SourceLocation at_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Holds the state of one run. Tokens come from `pending_` first and then from the innermost open
// file. emit() either moves them to `output_` or puts a macro's replacement back on `pending_`,
// where it is read again and so rescanned together with the text that follows.
class Preprocessor {
public:
    Preprocessor(const CompileOptions& options, Diagnostics& diag) : options_(options), diag_(diag) {}

    // Good for one call per object, because the output is moved out at the end. Macros from the
    // options are defined before the source is opened, so its first #if can already see them.
    std::vector<Token> run(std::string_view source) {
        for (const Macro& m : options_.macros) {
            MacroDef def;
            def.id = nextId_++;
            // A macro given without a value becomes 1, so that both #ifdef NAME and #if NAME hold.
            // These macros are always object-like.
            def.body = lexSource(m.value.empty() ? std::string_view("1") : std::string_view(m.value), 0, diag_);
            for (Token& t : def.body) t.atLineStart = false;
            macros_[m.name] = std::move(def);
        }
        pushFile(source, options_.fileName, 0);
        while (!stopped()) {
            std::optional<Token> t = nextToken(true);
            if (!t) break;
            emit(std::move(*t));
        }
        // The End token is added even when the run stopped early, so the list handed back is
        // always terminated. It sits at the last position read, which gives messages about a
        // premature end a place to point at.
        Token end;
        end.kind = TokenKind::End;
        end.loc = lastLoc_;
        output_.push_back(end);
        return std::move(output_);
    }

private:
    // Checked by every loop that reads tokens. `failed_` marks errors after which going on makes
    // no sense; the other two come from the shared diagnostics.
    bool stopped() const { return failed_ || diag_.budgetSpent() || diag_.tooManyErrors(); }
    bool active() const { return conditionals_.empty() || conditionals_.back().active; }

    void pushFile(std::string_view text, std::string name, std::uint32_t fileId) {
        FileState f;
        f.tokens = lexSource(text, fileId, diag_);
        f.name = std::move(name);
        // Remembers the depth of the conditional stack so that an #endif in this file cannot close
        // a group opened by the file that includes it.
        f.conditionalBase = conditionals_.size();
        files_.push_back(std::move(f));
    }

    // The next token after directives and inactive regions, from pending
    // expansions first, then the files. `directives` is false inside macro arguments.
    std::optional<Token> nextToken(bool directives) {
        while (!stopped()) {
            // Pending tokens skip the checks for directives and inactive regions below: they come
            // from macro bodies and arguments that were read while the text was active.
            if (!pending_.empty()) {
                Token t = std::move(pending_.back());
                pending_.pop_back();
                return t;
            }
            if (files_.empty()) return std::nullopt;
            FileState& f = files_.back();
            if (f.pos >= f.tokens.size()) {
                // Groups left open in this file are reported and closed here. Otherwise the
                // including file would go on inside them.
                while (conditionals_.size() > f.conditionalBase) {
                    diag_.error(conditionals_.back().loc, "unterminated conditional directive");
                    conditionals_.pop_back();
                }
                files_.pop_back();
                continue;
            }
            const Token& t = f.tokens[f.pos];
            if (t.kind == TokenKind::Punct && t.text == "#" && t.atLineStart) {
                // The # is left unread. The caller collecting arguments sees the end of input and
                // reports an unterminated list, and the directive is not run in the middle of an
                // invocation.
                if (!directives) return std::nullopt;
                // May push an included file and so reallocate `files_`, which leaves `f` and `t`
                // dangling. The loop therefore starts over and fetches them again.
                directive();
                continue;
            }
            // Advances before the activity test so that tokens of a skipped branch are consumed
            // one by one until a directive changes the state.
            ++f.pos;
            lastLoc_ = t.loc;
            if (!active()) continue;
            return t;
        }
        return std::nullopt;
    }

    void emit(Token t) {
        if (!diag_.charge()) return;
        if (t.kind == TokenKind::Identifier) {
            auto it = macros_.find(t.text);
            if (it != macros_.end() && !isHidden(t, it->second.id)) {
                // The replacement goes back to `pending_` instead of the output, so its own macros
                // expand in later rounds. A function-like macro whose name ends that replacement
                // can take its arguments from the file text after it.
                expand(
                    t, it->second, pending_, [this]() { return nextToken(false); },
                    [this]() -> const Token* { return peekToken(); }, 0);
                return;
            }
        }
        if (output_.size() >= maxOutputTokens) {
            diag_.error(t.loc, "preprocessed source too large");
            failed_ = true;
            return;
        }
        output_.push_back(std::move(t));
    }

    // Looks at the next token without consuming it or running directives. At the end of the
    // current file, or in front of a directive, it returns null, and a function-like name there is
    // treated as not invoked. The pointer is valid only until the next token is taken.
    const Token* peekToken() {
        if (!pending_.empty()) return &pending_.back();
        if (files_.empty()) return nullptr;
        const FileState& f = files_.back();
        if (f.pos >= f.tokens.size()) return nullptr;
        const Token& t = f.tokens[f.pos];
        if (t.kind == TokenKind::Punct && t.text == "#" && t.atLineStart) return nullptr;
        return &t;
    }

    static bool isHidden(const Token& t, std::uint16_t id) {
        return std::find(t.hidden.begin(), t.hidden.end(), id) != t.hidden.end();
    }

    // Replaces the invocation `name` of `def` by its body, pushed onto `into`
    // (a stack: back is next). Arguments come from `next`/`peek`.
    template <typename Next, typename Peek>
    void expand(const Token& name, const MacroDef& def, std::vector<Token>& into, Next next, Peek peek, int depth) {
        std::vector<std::vector<Token>> args, raw;
        if (def.functionLike) {
            // A function-like name counts as an invocation only if '(' follows. Otherwise the name
            // goes to `output_` as an ordinary identifier, and expandList() takes it back from
            // there when it is the caller.
            const Token* p = peek();
            if (!p || p->kind != TokenKind::Punct || p->text != "(") {
                if (output_.size() < maxOutputTokens) output_.push_back(name);
                return;
            }
            next();
            args.emplace_back();
            int nesting = 0;
            bool closed = false;
            while (!stopped()) {
                std::optional<Token> t = next();
                if (!t) break;
                if (!diag_.charge()) break;
                if (t->kind == TokenKind::Punct) {
                    // Only commas and the ')' at nesting 0 belong to this call. In F((a),b) the
                    // inner ')' is tested with nesting 1 and lowers it to 0; the comma then
                    // splits, and the last ')' closes, giving the arguments (a) and b.
                    if (t->text == "(")
                        ++nesting;
                    else if (t->text == ")" && nesting-- == 0) {
                        closed = true;
                        break;
                    } else if (t->text == "," && nesting == 0) {
                        args.emplace_back();
                        continue;
                    }
                }
                args.back().push_back(std::move(*t));
            }
            if (!closed) {
                diag_.error(name.loc, "unterminated argument list of macro '" + name.text + "'");
                failed_ = true;
                return;
            }
            // F() always yields one empty argument. That is right for a macro with one parameter,
            // but has to be dropped for a macro with none or the counts would differ.
            if (args.size() == 1 && args[0].empty() && def.params.empty()) args.clear();
            // The whole invocation has been consumed by now and nothing is pushed, so it
            // disappears from the output. `failed_` stays unset and later errors are still found.
            if (args.size() != def.params.size()) {
                diag_.error(name.loc, "macro '" + name.text + "' takes " + std::to_string(def.params.size()) +
                                          " arguments, not " + std::to_string(args.size()));
                return;
            }
            // # and ## need the arguments before expansion, so a copy is kept before they are
            // expanded for ordinary use.
            raw = args;
            for (auto& arg : args) arg = expandList(std::move(arg), depth + 1);
        }
        // Gives the index of the parameter a body token names, or -1. It is always -1 for
        // object-like macros, which keeps their # tokens as plain text.
        auto param = [&](const Token& b) -> int {
            if (b.kind != TokenKind::Identifier || !def.functionLike) return -1;
            auto p = std::find(def.params.begin(), def.params.end(), b.text);
            return p == def.params.end() ? -1 : static_cast<int>(p - def.params.begin());
        };
        auto isPunct = [](const Token& t, const char* text) { return t.kind == TokenKind::Punct && t.text == text; };
        // Each token made counts against the compile's token limit, and its
        // hide set and any text longer than a short string are charged as
        // work, so that memory stays bounded however the expansions chain;
        // the check comes before the token is made.
        std::vector<Token> body;
        const auto room = [&](const Token& from, std::size_t hidden, const std::string& text) {
            const std::size_t textCost = text.size() > 15 ? text.size() : 0;
            if (!diag_.countToken(name.loc)) return false;
            if (!diag_.charge(1 + from.hidden.size() + hidden + textCost) ||
                into.size() + body.size() >= maxOutputTokens) {
                diag_.error(name.loc, "macro expansion too large");
                return false;
            }
            return true;
        };
        for (std::size_t k = 0; k < def.body.size(); ++k) {
            const Token& b = def.body[k];
            // #p: the argument as written, as a string.
            if (isPunct(b, "#") && def.functionLike && k + 1 < def.body.size() && param(def.body[k + 1]) >= 0) {
                std::string text;
                // The tokens are joined with single spaces whatever the source spacing was, so
                // F(a+b) gives "a + b". `++k` also steps over the parameter name.
                for (const Token& a : raw[static_cast<std::size_t>(param(def.body[++k]))])
                    text += (text.empty() ? "" : " ") + a.text;
                // The string's bytes are work too: no chain of strings outgrows the budget.
                if (!diag_.charge(text.size())) {
                    diag_.error(name.loc, "macro expansion too large");
                    failed_ = true;
                    return;
                }
                std::string quoted = "\"";
                for (char c : text) {
                    // Quotes and backslashes in the argument are escaped so that the result
                    // remains one string literal.
                    if (c == '"' || c == '\\') quoted += '\\';
                    quoted += c;
                }
                Token str;
                str.kind = TokenKind::String;
                str.text = quoted + "\"";
                str.loc = name.loc;
                if (!room(name, 0, {})) {
                    failed_ = true;
                    return;
                }
                body.push_back(std::move(str));
                continue;
            }
            // a ## b: the two tokens joined into one; operands are arguments as written.
            if (isPunct(b, "##") && !body.empty() && k + 1 < def.body.size()) {
                const Token& right = def.body[++k];
                std::vector<Token> rhs;
                if (param(right) >= 0)
                    rhs = raw[static_cast<std::size_t>(param(right))];
                else
                    rhs.push_back(right);
                // An empty right operand leaves the left token as it is.
                if (!rhs.empty()) {
                    const std::string joined = body.back().text + rhs.front().text;
                    // The joined text is lexed against throwaway diagnostics, so a bad result
                    // shows up as one message about the paste instead of lexer errors in text the
                    // user never wrote. With `tex ## n` and n given as 0, "tex0" lexes to a single
                    // token and is accepted.
                    Diagnostics scratch("");
                    std::vector<Token> lexed = lexSource(joined, 0, scratch);
                    if (lexed.size() != 1 || scratch.errorCount() != 0) {
                        diag_.error(name.loc, "pasting '" + body.back().text + "' and '" + rhs.front().text +
                                                  "' does not give a valid token");
                        failed_ = true;
                        return;
                    }
                    Token pasted = std::move(lexed[0]);
                    pasted.loc = name.loc;
                    pasted.hidden = name.hidden;
                    body.back() = std::move(pasted);
                    // Only the first token of a longer argument takes part in the join; the rest
                    // follow it unchanged.
                    for (std::size_t r = 1; r < rhs.size(); ++r) {
                        if (!room(rhs[r], 0, rhs[r].text)) {
                            failed_ = true;
                            return;
                        }
                        body.push_back(rhs[r]);
                    }
                }
                continue;
            }
            if (const int p = param(b); p >= 0) {
                // An operand of ## is the argument as written.
                const bool pasted = k + 1 < def.body.size() && isPunct(def.body[k + 1], "##");
                for (const Token& a : (pasted ? raw : args)[static_cast<std::size_t>(p)]) {
                    if (!room(a, 0, a.text)) {
                        failed_ = true;
                        return;
                    }
                    body.push_back(a);
                }
                continue;
            }
            if (!room(name, 1, b.text)) {
                failed_ = true;
                return;
            }
            Token copy = b;
            copy.loc = name.loc;  // errors in an expansion point at its use
            copy.hidden = name.hidden;
            // Adding this macro's id is what stops recursion. With #define A A + 1 the A in the
            // result carries the id of A, so emit() passes it through and the output is A + 1.
            copy.hidden.push_back(def.id);
            body.push_back(std::move(copy));
        }
        // Pushed back to front because the end of `into` is read first: for a body a b c, a must
        // be pushed last.
        for (auto it = body.rbegin(); it != body.rend(); ++it) {
            Token t = std::move(*it);
            t.atLineStart = false;
            into.push_back(std::move(t));
        }
    }

    // Fully expands a macro argument on its own, as the preprocessor does before substitution.
    std::vector<Token> expandList(std::vector<Token> tokens, int depth) {
        if (depth > maxArgumentDepth) {
            diag_.error(tokens.empty() ? lastLoc_ : tokens.front().loc, "macro arguments nested too deeply");
            failed_ = true;
            return {};
        }
        std::vector<Token> stack(std::make_move_iterator(tokens.rbegin()), std::make_move_iterator(tokens.rend()));
        std::vector<Token> out;
        auto next = [&]() -> std::optional<Token> {
            if (stack.empty()) return std::nullopt;
            Token t = std::move(stack.back());
            stack.pop_back();
            return t;
        };
        auto peek = [&]() -> const Token* { return stack.empty() ? nullptr : &stack.back(); };
        while (!stack.empty() && !stopped()) {
            if (!diag_.charge()) break;
            Token t = *next();
            if (t.kind == TokenKind::Identifier) {
                auto it = macros_.find(t.text);
                if (it != macros_.end() && !isHidden(t, it->second.id)) {
                    // expand() writes a name that is not invoked to `output_`. Comparing sizes
                    // detects that, and the token is moved to `out` so that it does not land in
                    // the final output ahead of its place. It may still be invoked when the
                    // substituted text is rescanned.
                    const std::size_t before = output_.size();
                    expand(t, it->second, stack, next, peek, depth);
                    // A function-like name without arguments was emitted as itself; keep it here instead.
                    if (output_.size() > before) {
                        out.push_back(std::move(output_.back()));
                        output_.pop_back();
                    }
                    continue;
                }
            }
            if (out.size() >= maxOutputTokens) {
                failed_ = true;
                break;
            }
            out.push_back(std::move(t));
        }
        return out;
    }

    // Entered with `pos` on the #. The whole line is consumed before anything is acted on, so
    // after an #include the outer file resumes on the following line. `f` must not be used once a
    // file has been pushed.
    void directive() {
        FileState& f = files_.back();
        const Token hash = f.tokens[f.pos++];
        std::vector<Token> line;
        while (f.pos < f.tokens.size() && !f.tokens[f.pos].atLineStart) line.push_back(f.tokens[f.pos++]);
        lastLoc_ = hash.loc;
        // A # alone on its line is a valid directive that does nothing.
        if (line.empty()) return;
        const std::string name = line[0].text;
        const SourceLocation at = line[0].loc;
        std::vector<Token> rest(line.begin() + 1, line.end());
        // Conditionals are tracked in skipped regions too, otherwise an inner #endif would close
        // the outer group. Their conditions are not evaluated there, so they cannot cause errors
        // in dead text.
        if (name == "if" || name == "ifdef" || name == "ifndef") {
            Conditional c;
            c.loc = hash.loc;
            c.parentActive = active();
            bool value = false;
            if (c.parentActive) {
                if (name == "if") {
                    value = evaluateCondition(rest, at);
                } else if (rest.empty() || rest[0].kind != TokenKind::Identifier) {
                    diag_.error(at, "expected a macro name after #" + name);
                } else {
                    value = macros_.count(rest[0].text) != 0;
                    if (name == "ifndef") value = !value;
                }
            }
            c.active = c.parentActive && value;
            c.taken = c.active;
            conditionals_.push_back(c);
            return;
        }
        if (name == "elif" || name == "else" || name == "endif") {
            // Groups at or below `conditionalBase` belong to the including file and are out of
            // reach here.
            if (conditionals_.size() <= f.conditionalBase) {
                diag_.error(at, "#" + name + " without #if");
                return;
            }
            Conditional& c = conditionals_.back();
            if (name == "endif") {
                conditionals_.pop_back();
                return;
            }
            if (c.seenElse) {
                diag_.error(at, "#" + name + " after #else");
                return;
            }
            if (name == "else") {
                c.seenElse = true;
                c.active = c.parentActive && !c.taken;
            } else {
                // The condition is evaluated only if the outcome still matters. After a taken #if
                // 1, an #elif 1/0 is skipped without an error.
                c.active = c.parentActive && !c.taken && evaluateCondition(rest, at);
            }
            c.taken = c.taken || c.active;
            return;
        }
        // From here on directives have side effects, so in a skipped region they are ignored,
        // unknown names included.
        if (!active()) return;
        if (name == "define") return define(rest, at);
        if (name == "undef") {
            if (rest.empty() || rest[0].kind != TokenKind::Identifier)
                diag_.error(at, "expected a macro name after #undef");
            else
                macros_.erase(rest[0].text);
            return;
        }
        if (name == "include") return include(rest, at);
        if (name == "error") {
            std::string text;
            for (const Token& t : rest) text += (text.empty() ? "" : " ") + t.text;
            diag_.error(at, "#error " + text);
            return;
        }
        if (name == "line") return lineDirective(rest, at);
        if (name == "pragma") return;
        diag_.error(at, "unknown preprocessor directive '" + name + "'");
    }

    // #line N ["name"]: the next line is line N (of that file), for messages.
    void lineDirective(const std::vector<Token>& rest, SourceLocation at) {
        const long long number =
            !rest.empty() && rest[0].kind == TokenKind::Int ? std::strtoll(rest[0].text.c_str(), nullptr, 10) : 0;
        const bool named = rest.size() >= 2 && rest[1].kind == TokenKind::String;
        // The number is parsed as decimal, so "0x10" reads as 0 and is refused like text that is
        // not a number. The upper bound keeps the value within an int for the shift.
        if (number <= 0 || number > 1000000000 || rest.size() > (named ? 2u : 1u)) {
            diag_.error(at, "#line needs a line number and at most a file name in quotes");
            return;
        }
        FileState& f = files_.back();
        // Without a name the tokens keep the file they are already assigned to, which may come
        // from an earlier #line.
        std::uint32_t file = f.pos < f.tokens.size() ? f.tokens[f.pos].loc.file : at.file;
        if (named) file = diag_.addFile(rest[1].text.substr(1, rest[1].text.size() - 2));
        const int shift = static_cast<int>(number) - (at.line + 1);
        // The loop below touches every remaining token, so its length is charged as work; many
        // #line directives in a long file would otherwise cost far more than their own tokens.
        if (!diag_.charge(f.tokens.size() - f.pos)) return;
        for (std::size_t k = f.pos; k < f.tokens.size(); ++k) {
            f.tokens[k].loc.line += shift;
            f.tokens[k].loc.file = file;
        }
    }

    // `defined` has to be resolved before expansion. With #define A 0, expanding first would turn
    // `defined A` into `defined 0` and lose the name being asked about. Any error makes the
    // condition false.
    bool evaluateCondition(const std::vector<Token>& tokens, SourceLocation at) {
        std::vector<Token> resolved;
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            if (tokens[k].kind == TokenKind::Identifier && tokens[k].text == "defined") {
                std::size_t n = k + 1;
                const bool paren = n < tokens.size() && tokens[n].text == "(";
                if (paren) ++n;
                if (n >= tokens.size() || tokens[n].kind != TokenKind::Identifier) {
                    diag_.error(tokens[k].loc, "expected a macro name after 'defined'");
                    return false;
                }
                Token v = tokens[k];
                v.kind = TokenKind::Int;
                v.text = macros_.count(tokens[n].text) ? "1" : "0";
                resolved.push_back(v);
                if (paren) {
                    ++n;
                    if (n >= tokens.size() || tokens[n].text != ")") {
                        diag_.error(tokens[k].loc, "expected ')' after 'defined'");
                        return false;
                    }
                }
                // Continues after the name, or after the ')' when there was one, so neither
                // reaches the expression.
                k = n;
                continue;
            }
            resolved.push_back(tokens[k]);
        }
        std::vector<Token> expanded = expandList(std::move(resolved), 0);
        return ConditionEvaluator(expanded, diag_, at).evaluate().value_or(0) != 0;
    }

    // Parses the name, an optional parameter list and the body. A bad parameter list returns
    // before the table is touched, so an earlier definition of the name stays in force.
    void define(const std::vector<Token>& rest, SourceLocation at) {
        if (rest.empty() || rest[0].kind != TokenKind::Identifier) {
            diag_.error(at, "expected a macro name after #define");
            return;
        }
        MacroDef def;
        def.id = nextId_++;
        std::size_t k = 1;
        // A parameter list only when '(' touches the name.
        if (k < rest.size() && rest[k].text == "(" && rest[k].loc.line == rest[0].loc.line &&
            rest[k].loc.column == rest[0].loc.column + static_cast<int>(rest[0].text.size())) {
            // If the name F is at column 9, '(' must be at column 10. With a space, as in #define
            // F (x), it is at column 11 and (x) becomes the body of an object-like macro.
            def.functionLike = true;
            ++k;
            bool closed = false;
            while (k < rest.size()) {
                if (rest[k].text == ")") {
                    closed = true;
                    ++k;
                    break;
                }
                if (rest[k].kind != TokenKind::Identifier) break;
                def.params.push_back(rest[k++].text);
                if (k < rest.size() && rest[k].text == ",")
                    ++k;
                else if (k < rest.size() && rest[k].text != ")")
                    break;
            }
            if (!closed) {
                diag_.error(rest[0].loc, "bad parameter list of macro '" + rest[0].text + "'");
                return;
            }
        }
        // The rest of the line is stored unexpanded, since macros inside it are looked up at each
        // use. It may be empty, and the macro then expands to nothing. An existing definition is
        // replaced without a message.
        def.body.assign(rest.begin() + static_cast<std::ptrdiff_t>(k), rest.end());
        macros_[rest[0].text] = std::move(def);
    }

    void include(const std::vector<Token>& rest, SourceLocation at) {
        std::string file;
        if (!rest.empty() && rest[0].kind == TokenKind::String && rest[0].text.size() >= 2) {
            file = rest[0].text.substr(1, rest[0].text.size() - 2);
        } else if (!rest.empty() && rest[0].text == "<") {
            // The lexer has split the name into tokens, so their texts are joined again up to '>'.
            // Both include forms are then looked up in the same way.
            for (std::size_t k = 1; k < rest.size() && rest[k].text != ">"; ++k) file += rest[k].text;
        }
        if (file.empty()) {
            diag_.error(at, "expected a file name after #include");
            return;
        }
        if (static_cast<int>(files_.size()) > maxIncludeDepth) {
            diag_.error(at, "#include nested too deeply");
            return;
        }
        // The path is relative to the file containing the #include, not to the main source:
        // "b.fxh" included from "fx/common/a.fxh" is loaded as "fx/common/b.fxh".
        const std::string path = directoryOf(files_.back().name) + file;
        // Without a loader every #include fails just as if the file did not exist.
        std::optional<std::string> text = options_.loader ? options_.loader->load(path) : std::nullopt;
        if (!text) {
            diag_.error(at, "cannot open include file '" + file + "'");
            return;
        }
        // Charged before lexing, one unit per 8 bytes, so including a large file again and again
        // uses up the budget: 40000 bytes cost 5000 units.
        if (!diag_.charge(text->size() / 8)) return;
        const std::uint32_t id = diag_.addFile(path);
        // The new file becomes the back of `files_`, so nextToken() reads it to its end before
        // returning to this one.
        pushFile(*text, path, id);
    }

    const CompileOptions& options_;
    Diagnostics& diag_;
    std::map<std::string, MacroDef, std::less<>> macros_;
    // Shared by all open files; each file's `conditionalBase` marks where its own entries begin.
    std::vector<Conditional> conditionals_;
    std::vector<FileState> files_;
    // Expanded tokens waiting to be read again, as a stack whose back is the next token.
    std::vector<Token> pending_;
    // The finished tokens, and for a moment also the handover place between expand() and
    // expandList() for names that are not invoked.
    std::vector<Token> output_;
    SourceLocation lastLoc_;
    std::uint16_t nextId_ = 0;
    // Set by errors that end the run, such as a bad paste or an exceeded size limit. It is never
    // cleared.
    bool failed_ = false;
};

}  // namespace

// Each call uses a fresh Preprocessor, so macros and conditionals do not carry over from one
// source to the next; only the diagnostics and their budget are shared with the caller.
std::vector<Token> preprocess(std::string_view source, const CompileOptions& options, Diagnostics& diagnostics) {
    return Preprocessor(options, diagnostics).run(source);
}

}  // namespace platform::shader::internal
