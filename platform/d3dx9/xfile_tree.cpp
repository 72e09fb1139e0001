// Builds the tree of data objects from the token stream. Nesting is bounded
// so that a file of nothing but opening braces cannot exhaust the stack.
#include "platform/d3dx9/xfile_tree.h"

#include <optional>

namespace platform::d3dx9 {

namespace {

// parse() starts top-level objects at depth 1, so level 64 is still accepted and level 65 throws.
// Template bodies don't count towards this, since skipTemplate() loops instead of recursing.
constexpr int kMaxDepth = 64;

std::string describe(const XToken& token) {
    switch (token.kind) {
    case XTokenKind::End: return "end of file";
    case XTokenKind::Name: return "name '" + std::string(token.text) + "'";
    case XTokenKind::String: return "string";
    case XTokenKind::Integer: return "integer";
    case XTokenKind::Float: return "number";
    case XTokenKind::Guid: return "GUID";
    case XTokenKind::OpenBrace: return "'{'";
    case XTokenKind::CloseBrace: return "'}'";
    case XTokenKind::Comma: return "','";
    case XTokenKind::Semicolon: return "';'";
    case XTokenKind::Template: return "template";
    case XTokenKind::Other: return "template keyword or punctuation";
    }
    return "token";
}

// Recursive descent over the tokenizer with one token of lookahead. parse() dispatches at top
// level, and parseObject() recurses for nested objects and hands references to parseReference().
// Finished objects gather in tree_ and are linked by index, because the vector may reallocate as
// it grows. An instance serves for one parse() call, which moves the tree out.
class TreeParser {
public:
    explicit TreeParser(std::string_view bytes) : tokens_(bytes) {}

    XFileTree parse() {
        for (;;) {
            XToken token = take();
            if (token.kind == XTokenKind::End) break;
            if (token.kind == XTokenKind::Template) {
                skipTemplate(token);
            } else if (token.kind == XTokenKind::Name) {
                tree_.topLevel.push_back(parseObject(token, 1));
            } else {
                throw XFileError(token.at, "expected a template or a data object, found " + describe(token));
            }
        }
        // tree_ is a member, so without the explicit move the whole tree would be copied.
        return std::move(tree_);
    }

private:
    XToken take() {
        if (pending_) {
            XToken token = *pending_;
            pending_.reset();
            return token;
        }
        return tokens_.next();
    }
    // There is a single slot: a second putBack() before the next take() would overwrite the first
    // token.
    void putBack(const XToken& token) { pending_ = token; }

    void skipTemplate(const XToken& keyword) {
        XToken name = take();
        if (name.kind != XTokenKind::Name) throw XFileError(name.at, "expected a template name");
        XToken open = take();
        if (open.kind != XTokenKind::OpenBrace)
            throw XFileError(open.at, "expected '{' after template " + std::string(name.text));
        // Only braces matter in the body. For "{ { } }" depth runs 1, 2, 1, 0, and the loop ends
        // with the matching brace consumed.
        for (int depth = 1; depth > 0;) {
            XToken token = take();
            if (token.kind == XTokenKind::End)
                throw XFileError(token.at, "missing '}' to close template " + std::string(name.text) + " opened at " +
                                               where(keyword.at));
            if (token.kind == XTokenKind::OpenBrace) ++depth;
            if (token.kind == XTokenKind::CloseBrace) --depth;
        }
    }

    std::string where(XSourceLocation at) const {
        if (at.line == 0) return "offset " + std::to_string(at.column);
        return "line " + std::to_string(at.line);
    }

    // `type` is the object's type name, already taken.
    std::uint32_t parseObject(const XToken& type, int depth) {
        if (depth > kMaxDepth) throw XFileError(type.at, "data objects nested too deeply");
        // Built locally and appended only at its closing brace, so children precede their parent:
        // for "A { B { } }", B gets index 0 and A index 1. An object's index is therefore unknown
        // until parseObject() returns.
        XDataObject object;
        object.type = std::string(type.text);
        object.at = type.at;
        XToken token = take();
        if (token.kind == XTokenKind::Name) {
            object.name = std::string(token.text);
            token = take();
        }
        if (token.kind != XTokenKind::OpenBrace)
            throw XFileError(token.at, "expected '{' after " + object.type + ", found " + describe(token));
        token = take();
        // A GUID is accepted only here, directly after the brace; a later one reaches the default
        // case and throws.
        if (token.kind == XTokenKind::Guid) token = take();
        for (;; token = take()) {
            switch (token.kind) {
            case XTokenKind::End:
                throw XFileError(token.at, "missing '}' to close " + object.type + " opened at " + where(object.at));
            case XTokenKind::CloseBrace: {
                object.end = token.at;
                tree_.objects.push_back(std::move(object));
                return static_cast<std::uint32_t>(tree_.objects.size() - 1);
            }
            // Separators are skipped without checking their number or place, so "1;2,,3;" yields
            // the values 1, 2 and 3.
            case XTokenKind::Comma:
            case XTokenKind::Semicolon: break;
            case XTokenKind::Integer:
            case XTokenKind::Float:
                object.data.push_back({token.kind == XTokenKind::Integer ? XDatum::Kind::Integer : XDatum::Kind::Float,
                                       token.number, 0, token.at});
                break;
            case XTokenKind::String: {
                std::string_view text = token.text;
                // Binary writers may count a terminating NUL into the string.
                while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
                // The index is the size before the string is appended, so the first string gets 0;
                // appending first would shift every index by one.
                object.data.push_back(
                    {XDatum::Kind::String, 0, static_cast<std::uint32_t>(object.strings.size()), token.at});
                object.strings.emplace_back(text);
                break;
            }
            case XTokenKind::Name: {
                // A nested object needs a second name or a brace after its type name. That token
                // goes back because parseObject() takes it again itself.
                XToken after = take();
                if (after.kind != XTokenKind::Name && after.kind != XTokenKind::OpenBrace)
                    throw XFileError(token.at, "unexpected name '" + std::string(token.text) + "' in " + object.type);
                putBack(after);
                std::uint32_t child = parseObject(token, depth + 1);
                object.children.push_back({static_cast<std::int32_t>(child), {}, token.at});
                break;
            }
            case XTokenKind::OpenBrace: object.children.push_back(parseReference(token)); break;
            default: throw XFileError(token.at, "unexpected " + describe(token) + " in " + object.type);
            }
        }
    }

    // "{ name }", "{ name <guid> }" or "{ <guid> }"; the brace is taken.
    XChild parseReference(const XToken& open) {
        // object keeps its default of -1, which marks a reference; the name is stored without
        // checking that such an object exists.
        XChild child;
        child.at = open.at;
        XToken token = take();
        if (token.kind == XTokenKind::Name) {
            child.reference = std::string(token.text);
            token = take();
        } else if (token.kind != XTokenKind::Guid) {
            throw XFileError(token.at, "expected a name in a reference, found " + describe(token));
        }
        // Steps over the GUID in both forms, after a name or standing alone, without storing it.
        if (token.kind == XTokenKind::Guid) token = take();
        if (token.kind != XTokenKind::CloseBrace)
            throw XFileError(token.at, "expected '}' to close a reference, found " + describe(token));
        return child;
    }

    XTokenizer tokens_;
    std::optional<XToken> pending_;
    XFileTree tree_;
};

}  // namespace

// Names and strings are copied into the tree, so `bytes` need only outlive this call.
XFileTree parseXFileTree(std::string_view bytes) { return TreeParser(bytes).parse(); }

}  // namespace platform::d3dx9
