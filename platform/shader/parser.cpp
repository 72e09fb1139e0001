// The recursive-descent parser: declarations, functions, statements,
// expressions by precedence, and techniques. After a syntax error it reports,
// skips to the next ';' or '}' and goes on, so one compile reports several errors.
#include "platform/shader/internal/ast.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <cctype>
#include <map>
#include <set>

namespace platform::shader::internal {

// Converting a double outside float's range is undefined in C++, so such values become infinity
// first: 1e39 gives +infinity. NaN fails both comparisons and reaches the cast, which keeps it
// NaN.
float literalToFloat(double value) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest) return std::numeric_limits<float>::infinity();
    if (value < -largest) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

std::int64_t literalToInteger(double value) {
    if (!(value > -4294967296.0)) return -4294967296ll;
    if (!(value < 4294967296.0)) return 4294967296ll;
    return static_cast<std::int64_t>(value);
}

Type scalarType(BaseType base) {
    Type t;
    t.base = base;
    return t;
}
Type vectorType(BaseType base, int n) {
    Type t;
    t.base = base;
    t.shape = Shape::Vector;
    t.cols = n;
    return t;
}
Type matrixType(BaseType base, int rows, int cols) {
    Type t;
    t.base = base;
    t.shape = Shape::Matrix;
    t.rows = rows;
    t.cols = cols;
    return t;
}

// Spells a type for messages, such as float3x4 or Light[8]. A struct index outside the unit falls
// back to the word struct, so an unresolved type can still be named.
std::string typeName(const Type& type, const TranslationUnit& unit) {
    std::string s;
    switch (type.base) {
    case BaseType::Void: s = "void"; break;
    case BaseType::Bool: s = "bool"; break;
    case BaseType::Int: s = "int"; break;
    case BaseType::Float: s = "float"; break;
    case BaseType::Sampler: s = "sampler"; break;
    case BaseType::Texture: s = "texture"; break;
    case BaseType::String: s = "string"; break;
    case BaseType::Struct:
        s = type.structIndex >= 0 && static_cast<std::size_t>(type.structIndex) < unit.structs.size()
                ? unit.structs[static_cast<std::size_t>(type.structIndex)].name
                : "struct";
        break;
    }
    if (type.shape == Shape::Vector) s += std::to_string(type.cols);
    if (type.shape == Shape::Matrix) s += std::to_string(type.rows) + "x" + std::to_string(type.cols);
    if (type.arraySize > 0) s += "[" + std::to_string(type.arraySize) + "]";
    return s;
}

namespace {

// Unwinds to the nearest recovery point: block, the states of a pass in technique, or run. It
// carries nothing because the cause has been reported before it is thrown.
struct SyntaxError {};

// Limit on live DepthGuards, which bounds the recursion. Several guards belong to one visible
// level: a pair of parentheses passes primary, assignment, binary and unary, so about fifty nested
// pairs reach 200.
constexpr int maxNesting = 200;

// Words accepted in front of a type. A new word that carries a meaning must also be handled in
// modifiers, which drops those it does not test for, such as row_major.
const std::set<std::string, std::less<>> modifierWords = {
    "static", "const", "uniform", "extern", "shared",   "volatile",        "inline",        "row_major", "column_major",
    "in",     "out",   "inout",   "linear", "centroid", "nointerpolation", "noperspective", "precise"};

// Reads the tokens from left to right, looking ahead by index where a construct is ambiguous. The
// token vector must not be empty, must end with an End token and must outlive the parser, as the
// Token references used here point into it.
class Parser {
public:
    Parser(const std::vector<Token>& tokens, Diagnostics& diag) : t_(tokens), diag_(diag) {}

    // Moves unit_ out, so a parser can run once. Declarations finished before or after an error
    // stay in the result.
    TranslationUnit run() {
        while (!atEnd() && !diag_.tooManyErrors() && !diag_.budgetSpent()) {
            const std::size_t start = pos_;
            try {
                topLevel();
            } catch (const SyntaxError&) {
                recoverTopLevel(start);
            }
        }
        return std::move(unit_);
    }

private:
    // --- token helpers ---
    const Token& peek(std::size_t ahead = 0) const {
        // Looking past the end gives the last token, so lookahead needs no bounds checks.
        const std::size_t k = pos_ + ahead;
        return k < t_.size() ? t_[k] : t_.back();
    }
    bool atEnd() const { return peek().kind == TokenKind::End; }
    // Compares the kind too, so a string literal cannot match a keyword or a bracket.
    bool is(std::string_view text, std::size_t ahead = 0) const {
        const Token& t = peek(ahead);
        return (t.kind == TokenKind::Punct || t.kind == TokenKind::Identifier) && t.text == text;
    }
    // Charges work per token and stays on the last one, so End can be taken repeatedly without
    // leaving the vector. The charge's result is ignored here; run and block ask budgetSpent
    // instead.
    const Token& take() {
        diag_.charge();
        const Token& t = peek();
        if (pos_ < t_.size() - 1) ++pos_;
        return t;
    }
    bool accept(std::string_view text) {
        if (!is(text)) return false;
        take();
        return true;
    }
    static std::string describe(const Token& t) {
        return t.kind == TokenKind::End ? "end of file" : "'" + t.text + "'";
    }
    [[noreturn]] void fail(const Token& at, const std::string& message) {
        diag_.error(at.loc, message);
        throw SyntaxError{};
    }
    void expect(std::string_view text) {
        if (!accept(text))
            fail(peek(), "syntax error: expected '" + std::string(text) + "' but found " + describe(peek()));
    }
    const Token& expectIdentifier(const char* what) {
        if (peek().kind != TokenKind::Identifier)
            fail(peek(), std::string("syntax error: expected ") + what + " but found " + describe(peek()));
        return take();
    }
    struct DepthGuard {
        Parser& p;
        explicit DepthGuard(Parser& parser) : p(parser) {
            if (++p.depth_ > maxNesting) {
                // A constructor that throws gets no destructor call, so the count is put back by
                // hand before failing.
                --p.depth_;
                p.fail(p.peek(), "nesting too deep");
            }
        }
        ~DepthGuard() { --p.depth_; }
    };

    // Skips the rest of a broken declaration. After an error in a struct's second member one brace
    // is open, so the ';' after that member does not end the skip; the closing '}' does, together
    // with a ';' behind it.
    void recoverTopLevel(std::size_t start) {
        // Braces opened since the declaration began must close before it ends.
        int depth = 0;
        for (std::size_t k = start; k < pos_; ++k) {
            if (t_[k].kind != TokenKind::Punct) continue;
            if (t_[k].text == "{")
                ++depth;
            else if (t_[k].text == "}")
                --depth;
        }
        // Nothing was consumed, so one token is taken to make run move on. A stray '}' or ';' is
        // skipped alone, without searching for the end of a declaration.
        if (depth <= 0 && pos_ == start) {
            take();
            if (t_[start].text == "}" || t_[start].text == ";") return;
        }
        depth = std::max(depth, 0);
        while (!atEnd()) {
            const Token& t = take();
            if (t.text == "{")
                ++depth;
            else if (t.text == "}" && --depth <= 0) {
                accept(";");
                return;
            } else if (t.text == ";" && depth == 0) {
                return;
            }
        }
    }
    // Skips to just after a ';' outside nested braces, or stops before the '}' that closes the
    // enclosing block or pass, which the caller still expects. Taking a token first when nothing
    // was consumed prevents an endless retry of the same error.
    void recoverStatement(std::size_t start) {
        if (pos_ == start && !is("}")) take();
        int depth = 0;
        while (!atEnd()) {
            if (is("}") && depth == 0) return;
            const Token& t = take();
            if (t.text == "{")
                ++depth;
            else if (t.text == "}")
                --depth;
            else if (t.text == ";" && depth == 0)
                return;
        }
    }

    // --- types ---
    std::optional<Type> builtinType(const std::string& name) const {
        // half and double are read as Float, uint and dword as Int, so those distinctions are gone
        // once the type is parsed.
        static const std::pair<const char*, BaseType> bases[] = {
            {"float", BaseType::Float}, {"half", BaseType::Float}, {"double", BaseType::Float}, {"int", BaseType::Int},
            {"uint", BaseType::Int},    {"dword", BaseType::Int},  {"bool", BaseType::Bool}};
        if (name == "void") return scalarType(BaseType::Void);
        if (name == "vector") return vectorType(BaseType::Float, 4);
        if (name == "matrix") return matrixType(BaseType::Float, 4, 4);
        if (name == "string") return scalarType(BaseType::String);
        // Object types are spelt with either case of their first letter.
        static const char* const samplers[] = {"sampler",   "sampler1D",   "sampler2D",
                                               "sampler3D", "samplerCUBE", "SamplerState"};
        static const char* const textures[] = {"texture",   "texture1D",   "texture2D",
                                               "texture3D", "textureCUBE", "TextureCube"};
        // The parameter is a reference to an array of six, so both lists must keep that length.
        // The test for an empty name comes first because substr(1) throws on an empty view.
        auto objectNamed = [&](const char* const(&list)[6]) {
            for (const char* word : list) {
                if (name == word) return true;
                if (!name.empty() && std::string_view(word).substr(1) == std::string_view(name).substr(1) &&
                    std::toupper(static_cast<unsigned char>(word[0])) == name[0])
                    return true;
            }
            return false;
        };
        if (objectNamed(samplers)) return scalarType(BaseType::Sampler);
        if (objectNamed(textures)) return scalarType(BaseType::Texture);
        // Matches a scalar word and then the dimensions: float3x4 leaves "3x4", three rows and
        // four columns. A remainder that does not fit, as in interval or float5, is no built-in
        // type, and the name may still be a typedef or a struct.
        for (const auto& [word, base] : bases) {
            const std::string_view w(word);
            if (!std::string_view(name).starts_with(w)) continue;
            const std::string_view rest = std::string_view(name).substr(w.size());
            if (rest.empty()) return scalarType(base);
            auto digit = [](char c) { return c >= '1' && c <= '4' ? c - '0' : 0; };
            if (rest.size() == 1 && digit(rest[0])) return vectorType(base, digit(rest[0]));
            if (rest.size() == 3 && rest[1] == 'x' && digit(rest[0]) && digit(rest[2]))
                return matrixType(base, digit(rest[0]), digit(rest[2]));
        }
        return std::nullopt;
    }
    // The type spelt at `ahead`, and in `length` how many tokens spell it
    // (vector<float, 3> and matrix<half, 2, 4> take several).
    std::optional<Type> typeAt(std::size_t ahead, std::size_t* length = nullptr) const {
        const Token& t = peek(ahead);
        if (t.kind != TokenKind::Identifier) return std::nullopt;
        if (length) *length = 1;
        if ((t.text == "vector" || t.text == "matrix") && is("<", ahead + 1)) {
            auto base = builtinType(peek(ahead + 2).text);
            if (!base || base->shape != Shape::Scalar || !base->isNumeric()) return std::nullopt;
            auto dimension = [&](std::size_t at) {
                const Token& d = peek(at);
                return d.kind == TokenKind::Int && d.text.size() == 1 && d.text[0] >= '1' && d.text[0] <= '4'
                           ? d.text[0] - '0'
                           : 0;
            };
            // Token positions for vector<float, 3> counted from ahead: '<' 1, float 2, ',' 3, the
            // size 4 and '>' 5, six tokens in all. A matrix has a second ',' at 5, its other size
            // at 6 and '>' at 7, which makes eight.
            const int first = is(",", ahead + 3) ? dimension(ahead + 4) : 0;
            if (t.text == "vector") {
                if (!first || !is(">", ahead + 5)) return std::nullopt;
                if (length) *length = 6;
                return vectorType(base->base, first);
            }
            const int second = is(",", ahead + 5) ? dimension(ahead + 6) : 0;
            if (!first || !second || !is(">", ahead + 7)) return std::nullopt;
            if (length) *length = 8;
            return matrixType(base->base, first, second);
        }
        // Built-in names win over typedefs, and typedefs over structs. A struct is listed once its
        // declaration is complete, so it cannot contain itself, and code that recurses through
        // members comes to an end.
        if (auto b = builtinType(t.text)) return b;
        if (auto alias = typedefs_.find(t.text); alias != typedefs_.end()) return alias->second;
        for (std::size_t k = 0; k < unit_.structs.size(); ++k) {
            if (unit_.structs[k].name == t.text) {
                Type s = scalarType(BaseType::Struct);
                s.structIndex = static_cast<int>(k);
                return s;
            }
        }
        return std::nullopt;
    }
    Type parseType() {
        if (is("struct")) take();
        std::size_t length = 1;
        auto t = typeAt(0, &length);
        if (!t) fail(peek(), "syntax error: expected a type but found " + describe(peek()));
        for (std::size_t k = 0; k < length; ++k) take();
        return *t;
    }
    // Zero means no type. typeAt may set the length before giving up, so the length counts only
    // together with a result.
    std::size_t typeLength(std::size_t ahead) const {
        std::size_t length = 0;
        return typeAt(ahead, &length) ? length : 0;
    }
    // Called with '[' already taken; takes the ']' itself. The size must lie from 1 to 4096, which
    // leaves 0 free to mean not an array.
    int parseArraySize() {
        const Token& n = peek();
        ExprPtr size = ternary();
        const std::optional<long long> v = constantInteger(*size, 0);
        if (!v) fail(n, "array size must be an integer constant");
        if (*v <= 0 || *v > 4096) fail(n, "array size out of range");
        expect("]");
        return static_cast<int>(*v);
    }
    // Integer constant expressions over literals and static const globals
    // declared before, as array sizes need them while parsing.
    std::optional<long long> constantInteger(const Expr& e, int depth) const {
        // Stops constants that refer to themselves or to each other, which would recurse without
        // end.
        if (depth > 64) return std::nullopt;
        switch (e.kind) {
        case ExprKind::IntLiteral: return static_cast<long long>(literalToInteger(e.number));
        case ExprKind::Name:
            // Needs const, an initialiser and a numeric type other than Float; static is not asked
            // for. With const int N = 4 declared before, float a[N * 2 + 1] gets size 9.
            for (const VarDecl& g : unit_.globals)
                if (g.name == e.text && g.isConst && g.init && g.type.isNumeric() && g.type.base != BaseType::Float)
                    return constantInteger(*g.init, depth + 1);
            return std::nullopt;
        case ExprKind::Cast:
            return e.type.base == BaseType::Int ? constantInteger(*e.kids[0], depth + 1) : std::nullopt;
        case ExprKind::Unary: {
            auto v = constantInteger(*e.kids[0], depth + 1);
            if (!v) return std::nullopt;
            if (e.text == "-") return -*v;
            if (e.text == "+") return v;
            return std::nullopt;
        }
        case ExprKind::Binary: {
            auto a = constantInteger(*e.kids[0], depth + 1), b = constantInteger(*e.kids[1], depth + 1);
            if (!a || !b || *a < -(1ll << 32) || *a > (1ll << 32) || *b < -(1ll << 32) || *b > (1ll << 32))
                return std::nullopt;
            if (e.text == "+") return *a + *b;
            if (e.text == "-") return *a - *b;
            if (e.text == "*") return *a * *b;
            // A zero divisor gives no constant, so the caller reports an error instead of
            // dividing.
            if ((e.text == "/" || e.text == "%") && *b != 0) return e.text == "/" ? *a / *b : *a % *b;
            return std::nullopt;
        }
        default: return std::nullopt;
        }
    }

    // --- top level ---
    // typedef const float4 Colour; — the name stands for the type from here on.
    void typedefDecl() {
        // Modifiers are read and dropped, and an array size belongs to its own name: typedef float
        // Row[4], Cell; makes Row float[4] and Cell float. Typedefs inside a function land in the
        // same table, so they stay visible after its block.
        take();
        VarDecl ignored;
        modifiers(ignored);
        const Type type = parseType();
        do {
            const Token& n = expectIdentifier("a type name");
            Type t = type;
            if (accept("[")) t.arraySize = parseArraySize();
            typedefs_[n.text] = t;
        } while (accept(","));
        expect(";");
    }
    void topLevel() {
        if (accept(";")) return;
        if (is("typedef")) return typedefDecl();
        if (is("technique")) return technique();
        // A definition is struct, a name and '{'. Without the brace it is a declaration that uses
        // the type, as struct Light key;, and parseType skips the word.
        if (is("struct") && peek(1).kind == TokenKind::Identifier && peek(2).text == "{") return structDecl();
        VarDecl proto;
        modifiers(proto);
        const Type type = parseType();
        const Token& name = expectIdentifier("a name");
        // Functions and variables look alike up to the name; the '(' decides. Modifiers before a
        // function are dropped.
        if (is("(")) return function(type, name);
        VarDecl first = std::move(proto);
        first.type = type;
        first.name = name.text;
        first.loc = name.loc;
        declaratorRest(first, true);
        // Taken before first is moved away. Further declarators start again from type, so in float
        // a[2], b; the second is no array.
        const VarDecl shape = copyModifiers(first);
        unit_.globals.push_back(std::move(first));
        while (accept(",")) {
            VarDecl next = copyModifiers(shape);
            next.type = type;
            const Token& n = expectIdentifier("a name");
            next.name = n.text;
            next.loc = n.loc;
            declaratorRest(next, true);
            unit_.globals.push_back(std::move(next));
        }
        expect(";");
    }
    // Passes on what the declarators of one statement share; size, semantic and initialiser belong
    // to a single name and are left out.
    static VarDecl copyModifiers(const VarDecl& d) {
        VarDecl v;
        v.isStatic = d.isStatic;
        v.isConst = d.isConst;
        v.isUniform = d.isUniform;
        v.direction = d.direction;
        return v;
    }
    // Words may come in any order and repeat; the last of out and inout wins. Others, such as in
    // or row_major, are consumed without leaving a mark.
    void modifiers(VarDecl& d) {
        while (peek().kind == TokenKind::Identifier && modifierWords.count(peek().text)) {
            const std::string& w = take().text;
            if (w == "static")
                d.isStatic = true;
            else if (w == "const")
                d.isConst = true;
            else if (w == "uniform")
                d.isUniform = true;
            else if (w == "out")
                d.direction = ParamDirection::Out;
            else if (w == "inout")
                d.direction = ParamDirection::InOut;
        }
    }
    // After the name: [N], : SEMANTIC, <annotations>, = initialiser.
    void declaratorRest(VarDecl& d, bool global) {
        if (accept("[")) d.type.arraySize = parseArraySize();
        // Several ':' parts may follow: register(...) is skipped up to its ')', and of two
        // semantics the last one stays.
        while (accept(":")) {
            if (is("register")) {
                take();
                expect("(");
                while (!atEnd() && !is(")")) take();
                expect(")");
                continue;
            }
            const Token& s = expectIdentifier("a semantic");
            d.semantic = s.text;
            d.semanticLoc = s.loc;
        }
        if (global && is("<")) d.annotations = annotations();
        if (accept("=")) {
            if (is("sampler_state")) {
                take();
                d.hasSamplerState = true;
                expect("{");
                while (!is("}") && !atEnd()) d.samplerStates.push_back(state());
                expect("}");
            } else {
                // Both ways read at the level of assignment rather than expression, so the comma
                // in float a = 1, b = 2; separates declarators.
                d.init = global || is("{") ? initializer() : assignment();
            }
        }
    }
    // Braces nest through recursion and give an InitList; anything else is one expression. The
    // loop tests for '}' before each element, so a trailing comma as in {1, 2, } is accepted.
    ExprPtr initializer() {
        if (!is("{")) return assignment();
        DepthGuard guard(*this);
        auto list = std::make_unique<Expr>();
        list->kind = ExprKind::InitList;
        list->loc = take().loc;
        while (!is("}")) {
            list->kids.push_back(initializer());
            if (!accept(",")) break;
        }
        expect("}");
        return list;
    }
    std::vector<AnnotationDecl> annotations() {
        std::vector<AnnotationDecl> out;
        expect("<");
        while (!is(">") && !atEnd()) {
            AnnotationDecl a;
            a.type = parseType();
            const Token& n = expectIdentifier("an annotation name");
            a.name = n.text;
            a.loc = n.loc;
            expect("=");
            // unary reads a literal, a name or a signed number but no binary operators, so a '>'
            // after it is not taken for a comparison.
            a.value = is("{") ? initializer() : unary();
            expect(";");
            out.push_back(std::move(a));
        }
        expect(">");
        return out;
    }
    // topLevel has already seen struct, the name and '{', so these are taken untested. The
    // structure is added at the end; an error before the final ';' leaves it out, and later uses
    // of the name then fail as unknown types.
    void structDecl() {
        take();
        StructDecl s;
        const Token& n = take();
        s.name = n.text;
        s.loc = n.loc;
        expect("{");
        while (!is("}") && !atEnd()) {
            VarDecl m;
            modifiers(m);
            m.type = parseType();
            do {
                VarDecl member = copyModifiers(m);
                member.type = m.type;
                const Token& mn = expectIdentifier("a member name");
                member.name = mn.text;
                member.loc = mn.loc;
                declaratorRest(member, false);
                s.members.push_back(std::move(member));
            } while (accept(","));
            expect(";");
        }
        expect("}");
        expect(";");
        unit_.structs.push_back(std::move(s));
    }
    // Called at the '('. f(void) and f() both give no parameters. A prototype ends in ';' and is
    // stored without a body, so one name can appear more than once in unit_.functions.
    void function(const Type& returnType, const Token& name) {
        FunctionDecl f;
        f.returnType = returnType;
        f.name = name.text;
        f.loc = name.loc;
        expect("(");
        if (!(is("void") && peek(1).text == ")")) {
            while (!is(")")) {
                VarDecl p;
                modifiers(p);
                p.type = parseType();
                const Token& pn = expectIdentifier("a parameter name");
                p.name = pn.text;
                p.loc = pn.loc;
                declaratorRest(p, false);
                f.params.push_back(std::move(p));
                if (!accept(",")) break;
            }
        } else {
            take();
        }
        expect(")");
        if (accept(":")) f.semantic = expectIdentifier("a semantic").text;
        if (!accept(";")) {
            if (!is("{")) fail(peek(), "syntax error: expected '{' but found " + describe(peek()));
            f.body = block();
        }
        unit_.functions.push_back(std::move(f));
    }
    void technique() {
        take();
        TechniqueDecl tech;
        tech.loc = peek().loc;
        if (peek().kind == TokenKind::Identifier) tech.name = take().text;
        if (is("<")) tech.annotations = annotations();
        expect("{");
        while (!is("}") && !atEnd()) {
            if (!is("pass")) fail(peek(), "syntax error: expected 'pass' but found " + describe(peek()));
            PassDecl pass;
            pass.loc = take().loc;
            if (peek().kind == TokenKind::Identifier) pass.name = take().text;
            if (is("<")) pass.annotations = annotations();
            expect("{");
            while (!is("}") && !atEnd()) {
                // Recovery works per state, so one bad assignment costs neither the pass nor its
                // other states. Errors elsewhere in a technique unwind to run.
                const std::size_t start = pos_;
                try {
                    pass.states.push_back(state());
                } catch (const SyntaxError&) {
                    if (diag_.tooManyErrors()) throw;
                    recoverStatement(start);
                }
            }
            expect("}");
            tech.passes.push_back(std::move(pass));
        }
        expect("}");
        unit_.techniques.push_back(std::move(tech));
    }
    // Reads one assignment in a pass or a sampler_state block. The right side is an asm block,
    // compile profile entry(args), <name> or an expression, told apart by the first tokens. A ';'
    // must follow in each case, after an asm block too.
    StateDecl state() {
        StateDecl s;
        const Token& n = expectIdentifier("a state name");
        s.name = n.text;
        s.loc = n.loc;
        if (accept("[")) {
            const Token& at = peek();
            ExprPtr index = ternary();
            const std::optional<long long> v = constantInteger(*index, 0);
            if (!v || *v < 0 || *v > 255) fail(at, "state index must be an integer constant from 0 to 255");
            s.index = static_cast<int>(*v);
            expect("]");
        }
        expect("=");
        if (is("asm")) {
            // The block's text for the assembler, rebuilt from its tokens at
            // their lines and columns, so its messages point into this file.
            s.isAsm = true;
            take();
            expect("{");
            int line = 1, column = 1;
            while (!atEnd() && !is("}")) {
                const Token& t = take();
                if (t.loc.line > line) {
                    s.asmSource.append(static_cast<std::size_t>(t.loc.line - line), '\n');
                    line = t.loc.line;
                    column = 1;
                }
                if (t.loc.column > column) s.asmSource += ' ';
                s.asmSource += t.text;
                column = t.loc.column + static_cast<int>(t.text.size());
            }
            expect("}");
        } else if (accept("compile")) {
            s.isCompile = true;
            s.profile = expectIdentifier("a profile").text;
            const Token& e = expectIdentifier("an entry point");
            s.entry = e.text;
            s.entryLoc = e.loc;
            expect("(");
            while (!is(")")) {
                s.compileArgs.push_back(assignment());
                if (!accept(",")) break;
            }
            expect(")");
        } else if (is("<") && peek(1).kind == TokenKind::Identifier && is(">", 2)) {
            take();
            s.reference = take().text;
            take();
        } else {
            s.value = expression();
        }
        expect(";");
        return s;
    }

    // --- statements ---
    StmtPtr block() {
        DepthGuard guard(*this);
        auto b = std::make_unique<Stmt>();
        b->kind = StmtKind::Block;
        b->loc = peek().loc;
        expect("{");
        while (!is("}") && !atEnd()) {
            // The cause is already recorded in diag_, so this unwinds without a message; run ends
            // its loop on the same conditions.
            if (diag_.tooManyErrors() || diag_.budgetSpent()) throw SyntaxError{};
            const std::size_t start = pos_;
            try {
                b->body.push_back(statement());
            } catch (const SyntaxError&) {
                if (diag_.tooManyErrors()) throw;
                recoverStatement(start);
            }
        }
        expect("}");
        return b;
    }
    // A type followed by '(' is a constructor call, so float3(1, 2, 3); is an expression while
    // float3 n; declares. A modifier decides at once.
    bool startsDeclaration() const {
        if (peek().kind != TokenKind::Identifier) return false;
        if (modifierWords.count(peek().text)) return true;
        const std::size_t length = typeLength(0);
        return length > 0 && !is("(", length);
    }
    // Keywords are tried first; what remains is a declaration or an expression. Parts left out are
    // not filled in: for (;;) sets no init, expr or step, so users of the tree must test for them.
    StmtPtr statement() {
        DepthGuard guard(*this);
        auto s = std::make_unique<Stmt>();
        s->loc = peek().loc;
        // Attributes such as [unroll] or [loop] change nothing here.
        while (is("[") && peek(1).kind == TokenKind::Identifier) {
            take();
            while (!atEnd() && !is("]")) take();
            expect("]");
        }
        if (is("{")) return block();
        // An empty statement keeps the default kind of Stmt, and a local typedef returns the same,
        // since its effect is complete after parsing.
        if (accept(";")) return s;
        if (is("typedef")) {
            typedefDecl();
            return s;
        }
        if (accept("if")) {
            s->kind = StmtKind::If;
            expect("(");
            s->expr = expression();
            expect(")");
            s->then = statement();
            // The recursive call for the branch takes an else first, so an else belongs to the
            // nearest if.
            if (accept("else")) s->otherwise = statement();
            return s;
        }
        if (accept("for")) {
            s->kind = StmtKind::For;
            expect("(");
            if (!is(";")) s->init = simpleStatement();
            expect(";");
            if (!is(";")) s->expr = expression();
            expect(";");
            if (!is(")")) s->step = expression();
            expect(")");
            s->loop = statement();
            return s;
        }
        if (accept("while")) {
            s->kind = StmtKind::While;
            expect("(");
            s->expr = expression();
            expect(")");
            s->loop = statement();
            return s;
        }
        if (accept("do")) {
            s->kind = StmtKind::DoWhile;
            s->loop = statement();
            expect("while");
            expect("(");
            s->expr = expression();
            expect(")");
            expect(";");
            return s;
        }
        if (accept("return")) {
            s->kind = StmtKind::Return;
            if (!is(";")) s->expr = expression();
            expect(";");
            return s;
        }
        if (accept("discard") || accept("clip_all")) {
            s->kind = StmtKind::Discard;
            expect(";");
            return s;
        }
        if (accept("break")) {
            s->kind = StmtKind::Break;
            expect(";");
            return s;
        }
        if (accept("continue")) {
            s->kind = StmtKind::Continue;
            expect(";");
            return s;
        }
        StmtPtr simple = simpleStatement();
        expect(";");
        return simple;
    }
    // A declaration or expression, without its ';' (also a for initialiser).
    StmtPtr simpleStatement() {
        auto s = std::make_unique<Stmt>();
        s->loc = peek().loc;
        if (startsDeclaration()) {
            s->kind = StmtKind::Decl;
            VarDecl m;
            modifiers(m);
            m.type = parseType();
            do {
                VarDecl d = copyModifiers(m);
                d.type = m.type;
                const Token& n = expectIdentifier("a name");
                d.name = n.text;
                d.loc = n.loc;
                declaratorRest(d, false);
                s->decls.push_back(std::move(d));
            } while (accept(","));
            return s;
        }
        s->kind = StmtKind::Expr;
        s->expr = expression();
        return s;
    }

    // --- expressions ---
    ExprPtr node(ExprKind kind, SourceLocation loc, std::string text = {}) {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->loc = loc;
        e->text = std::move(text);
        return e;
    }
    // The comma operator: each operand in turn, the value of the last.
    ExprPtr expression() {
        // One operand is returned without a Comma node; several become children of the same node,
        // so a, b, c is one node with three kids.
        ExprPtr first = assignment();
        if (!is(",")) return first;
        ExprPtr e = node(ExprKind::Comma, first->loc);
        e->kids.push_back(std::move(first));
        while (accept(",")) e->kids.push_back(assignment());
        return e;
    }
    // Right-associative by recursion: a = b = c becomes a = (b = c). Whether the left side can be
    // assigned to is not tested while parsing.
    ExprPtr assignment() {
        DepthGuard guard(*this);
        ExprPtr lhs = ternary();
        static const char* ops[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
        for (const char* op : ops) {
            if (is(op) && peek().kind == TokenKind::Punct) {
                const Token& t = take();
                ExprPtr e = node(ExprKind::Assign, t.loc, t.text);
                e->kids.push_back(std::move(lhs));
                e->kids.push_back(assignment());
                return e;
            }
        }
        return lhs;
    }
    // Both branches are read by assignment, which makes chains nest to the right: a ? b : c ? d :
    // e is a ? b : (c ? d : e).
    ExprPtr ternary() {
        ExprPtr c = binary(0);
        if (is("?")) {
            DepthGuard guard(*this);
            const Token& q = take();
            ExprPtr e = node(ExprKind::Ternary, q.loc);
            e->kids.push_back(std::move(c));
            e->kids.push_back(assignment());
            expect(":");
            e->kids.push_back(assignment());
            return e;
        }
        return c;
    }
    // Higher numbers bind tighter; 0 means that the token is no binary operator and ends the loop
    // in binary.
    static int precedence(const Token& t) {
        if (t.kind != TokenKind::Punct) return 0;
        static const std::pair<const char*, int> table[] = {
            {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7},  {">", 7},
            {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};
        for (const auto& [op, prec] : table)
            if (t.text == op) return prec;
        return 0;
    }
    // Takes operators that bind tighter than minPrec. The right side is read with the operator's
    // own level, so an equal one returns to this loop and groups to the left: a - b - c is (a - b)
    // - c. In a + b * c the right side starts at 9 and takes '*' at 10 first.
    ExprPtr binary(int minPrec) {
        DepthGuard guard(*this);
        ExprPtr lhs = unary();
        while (true) {
            const int prec = precedence(peek());
            if (prec == 0 || prec <= minPrec) return lhs;
            const Token& op = take();
            ExprPtr e = node(ExprKind::Binary, op.loc, op.text);
            e->kids.push_back(std::move(lhs));
            e->kids.push_back(binary(prec));
            lhs = std::move(e);
        }
    }
    ExprPtr unary() {
        DepthGuard guard(*this);
        const Token& t = peek();
        if (t.kind == TokenKind::Punct && (t.text == "-" || t.text == "+" || t.text == "!" || t.text == "~")) {
            take();
            ExprPtr e = node(ExprKind::Unary, t.loc, t.text);
            e->kids.push_back(unary());
            return e;
        }
        if (t.kind == TokenKind::Punct && (t.text == "++" || t.text == "--")) {
            take();
            ExprPtr e = node(t.text == "++" ? ExprKind::PreIncrement : ExprKind::PreDecrement, t.loc);
            e->kids.push_back(unary());
            return e;
        }
        if (t.text == "(" && t.kind == TokenKind::Punct) {
            // A '(' opens a cast only if a type and then ')' follow. (float3)x is a cast; in
            // (float3(1, 2, 3)) a '(' follows the type, so primary reads it as a parenthesised
            // expression.
            std::size_t length = 0;
            if (auto type = typeAt(1, &length)) {
                std::size_t close = 1 + length;
                // Steps over '[', a size of one token and ']', so (float[4])v is seen as a cast
                // and (float[2 + 2])v is not.
                if (is("[", close)) close += 3;
                if (is(")", close)) {
                    const Token& open = take();
                    for (std::size_t k = 0; k < length; ++k) take();
                    Type castType = *type;
                    if (accept("[")) castType.arraySize = parseArraySize();
                    expect(")");
                    ExprPtr e = node(ExprKind::Cast, open.loc);
                    e->type = castType;
                    // The operand is a unary, so (int)a * b converts a and then multiplies.
                    e->kids.push_back(unary());
                    return e;
                }
            }
        }
        return postfix(primary());
    }
    // Wraps e from left to right: a.b[1].x is member x of index 1 of member b of a. Struct members
    // and swizzles give the same node, since the operand's type is not worked out while parsing.
    ExprPtr postfix(ExprPtr e) {
        while (true) {
            const Token& t = peek();
            if (t.kind != TokenKind::Punct) return e;
            if (t.text == ".") {
                take();
                const Token& m = expectIdentifier("a member or swizzle");
                ExprPtr n = node(ExprKind::Member, m.loc, m.text);
                n->kids.push_back(std::move(e));
                e = std::move(n);
            } else if (t.text == "[") {
                DepthGuard guard(*this);
                take();
                ExprPtr n = node(ExprKind::Index, t.loc);
                n->kids.push_back(std::move(e));
                n->kids.push_back(expression());
                expect("]");
                e = std::move(n);
            } else if (t.text == "++" || t.text == "--") {
                take();
                ExprPtr n = node(t.text == "++" ? ExprKind::PostIncrement : ExprKind::PostDecrement, t.loc);
                n->kids.push_back(std::move(e));
                e = std::move(n);
            } else {
                return e;
            }
        }
    }
    void arguments(Expr& call) {
        expect("(");
        while (!is(")")) {
            // Each argument is an assignment, so commas separate arguments instead of forming a
            // Comma node.
            call.kids.push_back(assignment());
            if (!accept(",")) break;
        }
        expect(")");
    }
    ExprPtr primary() {
        const Token& t = peek();
        switch (t.kind) {
        case TokenKind::Int: {
            take();
            ExprPtr e = node(ExprKind::IntLiteral, t.loc, t.text);
            // Base 0 lets the prefix choose: 0x10 is 16 and 010 is 8. The value is kept as a
            // double, which holds integers exactly up to 2^53; constantInteger clamps it through
            // literalToInteger.
            e->number = static_cast<double>(std::strtoull(t.text.c_str(), nullptr, 0));
            return e;
        }
        case TokenKind::Float: {
            take();
            ExprPtr e = node(ExprKind::FloatLiteral, t.loc, t.text);
            // strtod stops at a suffix, so 1.5f gives 1.5.
            e->number = std::strtod(t.text.c_str(), nullptr);
            return e;
        }
        case TokenKind::String: {
            take();
            return node(ExprKind::StringLiteral, t.loc, t.text.size() >= 2 ? t.text.substr(1, t.text.size() - 2) : "");
        }
        case TokenKind::Identifier: {
            if (t.text == "true" || t.text == "false") {
                take();
                ExprPtr e = node(ExprKind::BoolLiteral, t.loc, t.text);
                e->number = t.text == "true" ? 1.0 : 0.0;
                return e;
            }
            std::size_t length = 0;
            // Tested before a call, as the type name would otherwise look like a function. text
            // keeps the first token, so vector<float, 3>(...) has the text vector and its full
            // type in e->type.
            if (auto type = typeAt(0, &length); type && is("(", length)) {
                for (std::size_t k = 0; k < length; ++k) take();
                ExprPtr e = node(ExprKind::Constructor, t.loc, t.text);
                e->type = *type;
                arguments(*e);
                return e;
            }
            take();
            if (is("(")) {
                ExprPtr e = node(ExprKind::Call, t.loc, t.text);
                arguments(*e);
                return e;
            }
            return node(ExprKind::Name, t.loc, t.text);
        }
        case TokenKind::Punct:
            if (t.text == "(") {
                DepthGuard guard(*this);
                take();
                ExprPtr e = expression();
                expect(")");
                return e;
            }
            break;
        case TokenKind::End: break;
        }
        // Reached for End and for punctuation that starts no expression; fail does not return, so
        // no value is needed here.
        fail(t, "syntax error: unexpected " + describe(t));
    }

    const std::vector<Token>& t_;
    Diagnostics& diag_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    // Read while it grows: typeAt looks up finished structs and constantInteger finished globals,
    // so a declaration must come before its uses there.
    TranslationUnit unit_;
    std::map<std::string, Type, std::less<>> typedefs_;
};

}  // namespace

// Returns normally after syntax errors too, so the diagnostics, not the result, tell whether the
// unit is complete.
TranslationUnit parseTokens(const std::vector<Token>& tokens, Diagnostics& diagnostics) {
    return Parser(tokens, diagnostics).run();
}

}  // namespace platform::shader::internal
