// The syntax tree of an effect file: types as the checker sees them, and
// expressions, statements, declarations, functions and techniques as parsed.
#pragma once

#include "platform/shader/internal/front_end.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::shader::internal {

enum class BaseType : std::uint8_t { Void, Bool, Int, Float, Struct, Sampler, Texture, String };
enum class Shape : std::uint8_t { Scalar, Vector, Matrix };

struct Type {
    BaseType base = BaseType::Void;
    Shape shape = Shape::Scalar;
    int rows = 1;  // matrices only
    int cols = 1;  // vector size or matrix columns
    int structIndex = -1;
    int arraySize = 0;  // 0: not an array

    bool isNumeric() const { return base == BaseType::Bool || base == BaseType::Int || base == BaseType::Float; }
    bool isArray() const { return arraySize > 0; }
    int elementComponents() const { return rows * cols; }
    Type element() const {
        Type t = *this;
        t.arraySize = 0;
        return t;
    }
    bool operator==(const Type&) const = default;
};

Type scalarType(BaseType base);

// Literals are parsed as double; these narrow them without leaving the
// target's range (an out-of-range conversion would be undefined).
float literalToFloat(double value);
std::int64_t literalToInteger(double value);
Type vectorType(BaseType base, int n);
Type matrixType(BaseType base, int rows, int cols);

struct Expr;
struct Stmt;
using ExprPtr = std::unique_ptr<Expr>;
using StmtPtr = std::unique_ptr<Stmt>;

enum class ExprKind : std::uint8_t {
    IntLiteral,
    FloatLiteral,
    BoolLiteral,
    StringLiteral,
    Name,
    Unary,   // text: "-", "+", "!", "~"
    Binary,  // text: the operator
    Assign,  // text: "=", "+=", ...
    Ternary,
    Call,
    Constructor,
    Cast,
    Member,
    Index,
    PreIncrement,
    PreDecrement,
    PostIncrement,
    PostDecrement,
    InitList,  // { a, b, ... }
    Comma,     // a, b, ...: each in turn, the value of the last
};

struct Expr {
    ExprKind kind = ExprKind::IntLiteral;
    SourceLocation loc;
    std::string text;  // name, operator, member or string
    double number = 0.0;
    Type type;  // constructors and casts
    std::vector<ExprPtr> kids;
};

struct AnnotationDecl {
    std::string name;
    Type type;
    SourceLocation loc;
    ExprPtr value;
};

// One `Name = value;` of a pass or sampler_state.
struct StateDecl {
    std::string name;
    SourceLocation loc;
    ExprPtr value;          // absent for compile and <name> references
    std::string reference;  // Texture = <t> / (t)
    int index = -1;         // Sampler[1] = ...: the bracketed index, or -1
    bool isCompile = false;
    bool isAsm = false;  // an asm block: its text, one line per source line from the file's start
    std::string asmSource;
    std::string profile;  // compile vs_2_0 Entry(args)
    std::string entry;
    SourceLocation entryLoc;
    std::vector<ExprPtr> compileArgs;
};

enum class ParamDirection : std::uint8_t { In, Out, InOut };

struct VarDecl {
    Type type;
    std::string name;
    SourceLocation loc;
    std::string semantic;
    SourceLocation semanticLoc;
    ExprPtr init;
    std::vector<AnnotationDecl> annotations;
    std::vector<StateDecl> samplerStates;
    bool hasSamplerState = false;
    bool isStatic = false;
    bool isConst = false;
    bool isUniform = false;
    ParamDirection direction = ParamDirection::In;
};

enum class StmtKind : std::uint8_t {
    Expr,
    Decl,
    Block,
    If,
    For,
    While,
    DoWhile,
    Return,
    Discard,
    Break,
    Continue,
    Empty
};

struct Stmt {
    StmtKind kind = StmtKind::Empty;
    SourceLocation loc;
    ExprPtr expr;  // expression, condition or returned value
    ExprPtr step;  // for
    std::vector<VarDecl> decls;
    std::vector<StmtPtr> body;  // block contents
    StmtPtr init, then, otherwise, loop;
};

struct StructDecl {
    std::string name;
    SourceLocation loc;
    std::vector<VarDecl> members;
};

struct FunctionDecl {
    Type returnType;
    std::string name;
    SourceLocation loc;
    std::vector<VarDecl> params;
    std::string semantic;
    StmtPtr body;  // null for a prototype
};

struct PassDecl {
    std::string name;
    SourceLocation loc;
    std::vector<AnnotationDecl> annotations;
    std::vector<StateDecl> states;
};

struct TechniqueDecl {
    std::string name;
    SourceLocation loc;
    std::vector<AnnotationDecl> annotations;
    std::vector<PassDecl> passes;
};

struct TranslationUnit {
    std::vector<StructDecl> structs;
    std::vector<VarDecl> globals;
    std::vector<FunctionDecl> functions;
    std::vector<TechniqueDecl> techniques;
};

TranslationUnit parseTokens(const std::vector<Token>& tokens, Diagnostics& diagnostics);

std::string typeName(const Type& type, const TranslationUnit& unit);

}  // namespace platform::shader::internal
