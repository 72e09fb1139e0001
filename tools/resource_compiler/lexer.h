// Splits one script or header file into tokens: identifiers, numbers (C's
// decimal, octal and hexadecimal forms with U and L suffixes), strings with
// the script language's escapes, punctuators, and '#' directives with their
// #include targets. Comments and line continuations vanish here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/resource_compiler/token.h"

namespace resource_compiler {

// All tokens of the file, ending with one End token. Lexical errors become
// Invalid tokens so that a skipped #ifdef branch may hold anything; only an
// unterminated block comment, which hides the rest of the file, throws.
std::vector<Token> lexFile(const std::string& fileName, std::string_view text);

}  // namespace resource_compiler
