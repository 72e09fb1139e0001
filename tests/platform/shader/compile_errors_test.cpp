// Broken sources and the exact located messages they produce, several per
// compile where the parser can recover.
#include "shader_test_support.h"

namespace {

using namespace shader_test;

// The messages field is the whole expected text, final newline included, so an extra follow-on
// error or a shifted column fails the case just as a wrong wording does.
struct ErrorCase {
    const char* what;
    std::string source;
    std::string messages;
};

// Appended after a snippet, so the snippet's own line numbers do not move. The leading newline
// puts the technique on a line of its own, where the name PS starts at column 51; the missing
// entry point case depends on that column, so rewording this string changes its expected message.
const std::string technique = "\ntechnique T { pass { PixelShader = compile ps_2_0 PS(); } }\n";

// The fixed file name is the prefix of every expected message. Without a loader no include can be
// opened.
CompileResult compileNamed(const std::string& source, FileLoader* loader = nullptr) {
    CompileOptions options;
    options.fileName = "bad.fx";
    options.loader = loader;
    return compileEffect(source, options);
}

// Only EXPECT checks are used, so one bad case does not hide the ones after it, and the trace
// names the case that failed. A failed compile must also hand back no techniques, even where the
// source holds a well-formed one.
void expectErrors(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        CompileResult r = compileNamed(c.source);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.messages, c.messages);
        EXPECT_TRUE(r.effect.techniques.empty());
    }
}

// Lines and columns count from 1: in "  return foo;" the name starts at column 10. What is pointed
// at depends on the error. An operand that cannot convert is marked at its start, a bad swizzle
// after the dot, a redefinition at the second name, a recursion at the inner call, an endless loop
// at its keyword, and the run-time condition "r < n" at its operator, column 12.
TEST(CompileErrors, SemanticErrorsPointAtTheirSource) {
    expectErrors({
        {"unknown identifier", "float4 PS() : COLOR {\n  return foo;\n}" + technique,
         "bad.fx(2,10): error: undeclared identifier 'foo'\n"},
        {"unknown function", "float4 PS() : COLOR {\n  return blur(1);\n}" + technique,
         "bad.fx(2,10): error: undeclared identifier 'blur'\n"},
        {"type mismatch", "float4 PS() : COLOR {\n  float2 a = 1;\n  float4 b = a;\n  return b;\n}" + technique,
         "bad.fx(3,14): error: cannot implicitly convert from 'float2' to 'float4'\n"},
        {"struct to vector",
         "struct S { float a; };\nfloat4 PS() : COLOR {\n  S s;\n  s.a = 1;\n  return s;\n}" + technique,
         "bad.fx(5,10): error: cannot implicitly convert from 'S' to 'float4'\n"},
        {"mul dimensions", "float2x3 A;\nfloat2x2 B;\nfloat4 PS() : COLOR {\n  return mul(A, B)._m00;\n}" + technique,
         "bad.fx(4,10): error: no matching overload for 'mul(float2x3, float2x2)'\n"},
        {"constructor size", "float4 PS() : COLOR {\n  return float4(1, 2, 3);\n}" + technique,
         "bad.fx(2,10): error: wrong number of components for 'float4' constructor: 3 given, 4 needed\n"},
        {"bad swizzle", "float4 PS() : COLOR {\n  float2 v = 0;\n  return v.xyz;\n}" + technique,
         "bad.fx(3,12): error: invalid subscript 'xyz'\n"},
        {"repeated write mask", "float4 PS() : COLOR {\n  float4 v = 0;\n  v.xx = 1;\n  return v;\n}" + technique,
         "bad.fx(3,5): error: write mask 'xx' names a component twice\n"},
        {"assign to uniform", "float u;\nfloat4 PS() : COLOR {\n  u = 1;\n  return u;\n}" + technique,
         "bad.fx(3,3): error: cannot assign to uniform 'u'\n"},
        {"unbounded loop",
         "float4 PS() : COLOR {\n  float r = 0;\n  for (int i = 0; i < 10; i--) r += 1;\n  return r;\n}" + technique,
         "bad.fx(3,3): error: loop does not end within 1024 iterations\n"},
        {"run-time loop bound",
         "float n;\nfloat4 PS() : COLOR {\n  float r = 0;\n  while (r < n) r += 1;\n  return r;\n}" + technique,
         "bad.fx(4,12): error: loop condition must be known at compile time\n"},
        {"recursion", "float f(float x) { return f(x); }\nfloat4 PS() : COLOR { return f(1); }" + technique,
         "bad.fx(1,27): error: recursive call to 'f'\n"},
        {"missing entry point", "float4 PS2() : COLOR { return 1; }" + technique,
         "bad.fx(2,51): error: entry point 'PS' not found\n"},
        {"missing semantic", "float4 PS(float2 uv) : COLOR { return uv.xyxy; }" + technique,
         "bad.fx(1,18): error: input has no semantic\n"},
        {"redefined global", "float a;\nint a;", "bad.fx(2,5): error: redefinition of 'a'\n"},
        {"redefined local", "float4 PS() : COLOR {\n  float a = 1;\n  float2 a = 2;\n  return a;\n}" + technique,
         "bad.fx(3,10): error: redefinition of 'a'\n"},
        {"non-constant default", "float a;\nfloat b = a * 2;",
         "bad.fx(2,13): error: initializer of 'b' is not a constant\n"},
    });
}

TEST(CompileErrors, EffectStatesAreChecked) {
    const std::string ps = "float4 PS() : COLOR { return 1; }\n";
    // An unknown value is marked at the value itself, column 14 for Sideways. A wrong compile
    // target or a non-texture is marked at the state's name instead, hence columns 3 and 29.
    expectErrors({
        {"unknown state name", ps + "technique T { pass {\n  ZEnabel = false;\n} }",
         "bad.fx(3,3): error: unknown state 'ZEnabel'\n"},
        {"unknown state value", ps + "technique T { pass {\n  CullMode = Sideways;\n} }",
         "bad.fx(3,14): error: unknown value 'Sideways' for state 'CullMode'\n"},
        {"unknown sampler state", "texture t;\nsampler s = sampler_state {\n  Texture = <t>;\n  Filtre = LINEAR;\n};",
         "bad.fx(4,3): error: unknown state 'Filtre'\n"},
        {"texture that is not one", "float t;\nsampler s = sampler_state { Texture = <t>; };",
         "bad.fx(2,29): error: 't' is not a texture\n"},
        {"unknown target", ps + "technique T { pass {\n  PixelShader = compile ps_9_9 PS();\n} }",
         "bad.fx(3,3): error: unknown compile target 'ps_9_9'\n"},
        {"pixel target for a vertex shader", ps + "technique T { pass {\n  VertexShader = compile ps_2_0 PS();\n} }",
         "bad.fx(3,3): error: 'ps_2_0' is not a vertex shader target\n"},
    });
}

// A missing token is reported where the parser met something else, not where the token belongs:
// after "float a = 1" the error lies on the next line. At the end of the file it falls back to the
// last real token, the ';' at (2,11). Since the whole text is compared, recovery must give one
// message per mistake, and a broken PS body must not add an error about the technique that uses
// it.
TEST(CompileErrors, SyntaxErrorsRecoverAndReportEach) {
    expectErrors({
        {"missing semicolon", "float a = 1\nfloat b;",
         "bad.fx(2,1): error: syntax error: expected ';' but found 'float'\n"},
        {"missing semicolon in a body", "float4 PS() : COLOR {\n  float a = 1\n  return a;\n}" + technique,
         "bad.fx(3,3): error: syntax error: expected ';' but found 'return'\n"},
        {"two statements, two errors",
         "float4 PS() : COLOR {\n  float a = 1 +;\n  float b = );\n  return a;\n}" + technique,
         "bad.fx(2,16): error: syntax error: unexpected ';'\nbad.fx(3,13): error: syntax error: unexpected ')'\n"},
        {"errors in two declarations", "float a = ;\nfloat4 b = float4(1, 2;\nfloat c;",
         "bad.fx(1,11): error: syntax error: unexpected ';'\nbad.fx(2,23): error: syntax error: expected ')' but found "
         "';'\n"},
        {"pass without braces", "technique T { pass P0 ZEnable = false; }",
         "bad.fx(1,23): error: syntax error: expected '{' but found 'ZEnable'\n"},
        {"end of file", "float4 PS() : COLOR {\n  return 1;\n",
         "bad.fx(2,11): error: syntax error: expected '}' but found end of file\n"},
        {"bad character", "float a = 1 @ 2;",
         "bad.fx(1,13): error: unexpected character '@'\nbad.fx(1,15): error: syntax error: expected ';' but found "
         "'2'\n"},
    });
}

TEST(CompileErrors, IncludesThatCannotBeFoundAreReported) {
    // The loader holds no files, so the lookup itself runs and fails.
    MemoryFiles files;
    CompileResult r = compileNamed("float a;\n#include \"missing.fxh\"\nfloat b;", &files);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.messages, "bad.fx(2,2): error: cannot open include file 'missing.fxh'\n");
    // The loader must be asked exactly once, with the name as written between the quotes.
    EXPECT_EQ(files.requested, std::vector<std::string>{"missing.fxh"});
    // With no loader at all, the angle bracket form ends in the same message as a failed lookup.
    CompileResult none = compileNamed("#include <other.fxh>\n");
    EXPECT_EQ(none.messages, "bad.fx(1,2): error: cannot open include file 'other.fxh'\n");
}

// Success and the message text are independent: messages can be filled on a good compile, so
// callers have to test success rather than look for an empty string.
TEST(CompileErrors, WarningsAloneDoNotFail) {
    CompileResult r =
        compileNamed("float4 PS() : COLOR {\n  float3 c = float4(1, 2, 3, 4);\n  return c.xyzz;\n}" + technique);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.messages, "bad.fx(2,14): warning: implicit truncation of vector type\n");
}

}  // namespace
