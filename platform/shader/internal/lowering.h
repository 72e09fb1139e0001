// Type checking and lowering of the syntax tree into IR programs: one entry
// point at a time (calls inlined, loops unrolled, branches turned into
// selects), plus the constant values of global initialisers.
#pragma once

#include "platform/shader/internal/ast.h"

#include <memory>
#include <optional>

namespace platform::shader::internal {

struct EntryRequest {
    ProgramKind kind = ProgramKind::Vertex;
    std::string profile;
    std::string entry;
    SourceLocation loc;
    const std::vector<ExprPtr>* arguments = nullptr;  // bound to the entry's uniform parameters
};

// Null after reporting errors.
std::shared_ptr<Program> lowerEntryPoint(const TranslationUnit& unit, const EntryRequest& request, Diagnostics& diag);

// The flattened constant value of a global's initialiser (converted to its
// type), or nothing after reporting why it is not constant.
std::optional<std::vector<float>> evaluateGlobalInitializer(const TranslationUnit& unit, const VarDecl& global,
                                                            Diagnostics& diag);

// The flattened value of a constant expression (state values such as
// float4(0, 0, 0, 1)), or nothing after reporting why it is not constant.
std::optional<std::vector<float>> evaluateConstantExpression(const TranslationUnit& unit, const Expr& expr,
                                                             Diagnostics& diag);

// Components a value of the type flattens to (structs and arrays included; objects have none).
int componentCount(const TranslationUnit& unit, const Type& type);

}  // namespace platform::shader::internal
