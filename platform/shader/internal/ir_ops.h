// Facts about IR operations shared by the verifier, the passes and the
// printer: names and operand counts, kept as one table.
#pragma once

#include "platform/shader/shader_ir.h"

namespace platform::shader::internal {

struct OpInfo {
    const char* name;
    int arity;
};

const OpInfo& opInfo(Op op);
const char* valueTypeName(ValueType type);

}  // namespace platform::shader::internal
