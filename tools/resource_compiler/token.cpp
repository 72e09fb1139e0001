// How messages name tokens (see token.h).
#include "tools/resource_compiler/token.h"

namespace resource_compiler {

std::string describe(const Token& token) {
    switch (token.kind) {
    case TokenKind::End: return "the end of the file";
    case TokenKind::String: return "\"" + token.raw + "\"";
    case TokenKind::Directive: return "'#" + token.text + "'";
    default: return "'" + token.text + "'";
    }
}

}  // namespace resource_compiler
