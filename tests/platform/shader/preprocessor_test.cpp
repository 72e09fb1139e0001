// The preprocessor seen through parameter defaults: macros of both kinds,
// conditionals with constant expressions and defined, includes relative to
// the including file, and locations inside included files.
#include "shader_test_support.h"

namespace {

using namespace shader_test;

// Compiles small effect sources and checks either the default of parameter x or the message text,
// so the preprocessor is judged by what the whole compiler makes of its output. Tables of these
// cases go through defaultOfX and are compared exactly. Error tests use the same helper for its
// messages, and the stringizing test calls compileEffect itself because it needs an annotation.
struct MacroCase {
    const char* what;
    std::string source;
    std::vector<float> value;  // default of parameter "x"
};

// An empty result means that the compile failed or x is missing, so a row expecting numbers also
// proves that its source compiled. Relative includes start from dir/, and messages begin with
// dir/main.fx unless #line renames the file.
std::vector<float> defaultOfX(const std::string& source, const std::vector<Macro>& macros = {},
                              FileLoader* loader = nullptr, std::string* messages = nullptr) {
    CompileOptions options;
    options.fileName = "dir/main.fx";
    options.macros = macros;
    options.loader = loader;
    CompileResult r = compileEffect(source, options);
    // Copied whether or not the compile succeeded, since the error tests need the text of failed
    // compiles.
    if (messages) *messages = r.messages;
    const Parameter* x = findParameter(r.effect, "x");
    return r.success && x ? x->defaultValue : std::vector<float>{};
}

TEST(Preprocessor, MacrosExpandWhereTheyAreUsed) {
    // SQR(1 + 2) becomes ((1 + 2) * (1 + 2)), 9, and MIX(1, 2) becomes 1 + 10 * 2, 21. F(TWO) ends
    // as (1 + 1) * (1 + 1), 4. The comma inside max(1, 2) must not split the argument, or FIRST
    // would receive three.
    const std::vector<MacroCase> cases = {
        {"object-like", "#define N 3\nfloat x = N * 2;", {6}},
        {"function-like", "#define SQR(a) ((a) * (a))\nfloat x = SQR(1 + 2);", {9}},
        // (3, 4) is one argument, a comma expression worth 4.
        {"two parameters", "#define MIX(a, b) a + 10 * b\nfloat2 x = float2(MIX(1, 2), MIX((3, 4), 5));", {21, 54}},
        {"nested", "#define ONE 1\n#define TWO (ONE + ONE)\n#define F(v) v * TWO\nfloat x = F(TWO);", {4}},
        {"argument with parentheses", "#define FIRST(a, b) a\nfloat x = FIRST(max(1, 2), 3);", {2}},
        {"not a call without parentheses", "#define F(a) a\nstatic const float F = 5;\nfloat x = F;", {5}},
        {"self reference stops", "#define x x\nfloat x = 7;", {7}},
        {"undef", "#define N 3\n#undef N\nstatic const float N = 8;\nfloat x = N;", {8}},
        {"continued line", "#define LONG 1 + \\\n 2\nfloat x = LONG;", {3}},
    };
    for (const MacroCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(defaultOfX(c.source), c.value);
    }
}

TEST(Preprocessor, ConditionalsChooseOneBranch) {
    // The branches give x different numbers, so the value tells which one was kept. In the nested
    // case the skipped inner #if must still be paired with the first #endif, or the #else would
    // attach to the wrong level.
    const std::vector<MacroCase> cases = {
        {"ifdef", "#define A\n#ifdef A\nfloat x = 1;\n#else\nfloat x = 2;\n#endif", {1}},
        {"ifndef", "#ifndef A\nfloat x = 1;\n#else\nfloat x = 2;\n#endif", {1}},
        {"if arithmetic", "#define V 3\n#if V * 2 == 6 && !(V < 1)\nfloat x = 1;\n#else\nfloat x = 2;\n#endif", {1}},
        {"elif", "#define V 2\n#if V == 1\nfloat x = 1;\n#elif V == 2\nfloat x = 2;\n#else\nfloat x = 3;\n#endif", {2}},
        {"defined with and without parentheses", "#define A\n#if defined(A) && !defined B\nfloat x = 1;\n#endif", {1}},
        {"unknown names are zero", "#if UNKNOWN\nfloat x = 1;\n#else\nfloat x = 2;\n#endif", {2}},
        {"nested inactive", "#if 0\n#if 1\nfloat x = 1;\n#endif\n#else\nfloat x = 4;\n#endif", {4}},
        {"ternary and shifts", "#if (1 << 4) == 16 ? 1 : 0\nfloat x = 5;\n#endif", {5}},
        {"directives in false branches are skipped", "#if 0\n#error never\n#bogus\n#endif\nfloat x = 6;", {6}},
    };
    for (const MacroCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(defaultOfX(c.source), c.value);
    }
}

TEST(Preprocessor, CallerMacrosAreDefinedFirst) {
    EXPECT_EQ(defaultOfX("float x = SIZE;", {{"SIZE", "12"}}), std::vector<float>{12});
    EXPECT_EQ(defaultOfX("#ifdef FLAG\nfloat x = FLAG;\n#endif", {{"FLAG", ""}}), std::vector<float>{1});
}

// The second include is written inside dir/common.fxh, so sub/values.fxh becomes
// dir/sub/values.fxh. TWICE(base) then combines both files: 2 * 21 is 42.
TEST(Preprocessor, IncludesResolveRelativeToTheIncludingFile) {
    MemoryFiles files;
    files.files["dir/common.fxh"] = "#include \"sub/values.fxh\"\n#define TWICE(v) (2 * (v))\n";
    files.files["dir/sub/values.fxh"] = "static const float base = 21;\n";
    EXPECT_EQ(defaultOfX("#include \"common.fxh\"\nfloat x = TWICE(base);", {}, &files), std::vector<float>{42});
    EXPECT_EQ(files.requested, (std::vector<std::string>{"dir/common.fxh", "dir/sub/values.fxh"}));
}

TEST(Preprocessor, ErrorsInsideIncludesNameTheIncludedFile) {
    MemoryFiles files;
    files.files["dir/broken.fxh"] = "float a;\nfloat b = ;\n";
    std::string messages;
    defaultOfX("#include \"broken.fxh\"\nfloat x;", {}, &files, &messages);
    // Lines and columns count from 1: in "float b = ;" the semicolon is the eleventh character.
    EXPECT_EQ(messages, "dir/broken.fxh(2,11): error: syntax error: unexpected ';'\n");
}

TEST(Preprocessor, MalformedDirectivesAreReported) {
    struct Case {
        const char* source;
        const char* messages;
    };
    // Whole texts are compared, so an extra follow-on error fails a row. Stray and unknown
    // directives are located at their name, column 2, and the division at its slash, column 7.
    // After the bad call F(1) the parser meets the semicolon at column 15, hence the second
    // message.
    const std::vector<Case> cases = {
        {"#if 1\nfloat x;", "dir/main.fx(1,1): error: unterminated conditional directive\n"},
        {"#endif\nfloat x;", "dir/main.fx(1,2): error: #endif without #if\n"},
        {"#if 1 / 0\n#endif", "dir/main.fx(1,7): error: division by zero in #if\n"},
        {"#error stop here", "dir/main.fx(1,2): error: #error stop here\n"},
        {"#frobnicate", "dir/main.fx(1,2): error: unknown preprocessor directive 'frobnicate'\n"},
        {"#define F(a, b) a\nfloat x = F(1);",
         "dir/main.fx(2,11): error: macro 'F' takes 2 arguments, not 1\n"
         "dir/main.fx(2,15): error: syntax error: unexpected ';'\n"},
        {"#else\n", "dir/main.fx(1,2): error: #else without #if\n"},
    };
    for (const Case& c : cases) {
        std::string messages;
        defaultOfX(c.source, {}, nullptr, &messages);
        EXPECT_EQ(messages, c.messages) << c.source;
    }
}

TEST(Preprocessor, PastingAndStringizing) {
    // CAT(A, B) must give AB, 3; expanding A first would paste 9 and B. PICK(7) gives VALUE7,
    // which is itself a macro and becomes 7.
    const std::vector<MacroCase> cases = {
        {"paste into a name", "#define GLUE(a, b) a##b\nstatic const float ab = 4;\nfloat x = GLUE(a, b);", {4}},
        {"paste into a number", "#define NUM(a, b) a ## b\nfloat x = NUM(1, 5) + 0;", {15}},
        {"pasted operands are not expanded first",
         "#define A 9\n#define CAT(a, b) a##b\nstatic const float AB = 3;\nfloat x = CAT(A, B);",
         {3}},
        {"paste in an object-like macro", "#define TWO 2\n#define TWELVE 1##2\nfloat x = TWELVE;", {12}},
        {"the pasted name is expanded again", "#define VALUE7 7\n#define PICK(n) VALUE##n\nfloat x = PICK(7);", {7}},
        {"stringized argument", "#define NAME(a) #a\nfloat x < string s = NAME(hello world); > = 1;", {1}},
    };
    for (const MacroCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string messages;
        EXPECT_EQ(defaultOfX(c.source, {}, nullptr, &messages), c.value) << messages;
    }
    CompileOptions options;
    // Outer spaces are dropped, the two spaces after a shrink to one, and the quotes gain
    // backslashes that remain in the stored annotation text.
    CompileResult r = compileEffect("#define NAME(a) #a\nfloat x < string s = NAME( a  \"q\" + b ); >;", options);
    ASSERT_TRUE(r.success) << r.messages;
    ASSERT_EQ(r.effect.parameters.at(0).annotations.size(), 1u);
    EXPECT_EQ(r.effect.parameters[0].annotations[0].text, "a \\\"q\\\" + b");
    std::string messages;
    defaultOfX("#define BAD(a, b) a##b\nfloat x = BAD(+, /);", {}, nullptr, &messages);
    // Compares the first line alone, leaving open what the parser reports afterwards.
    EXPECT_EQ(messages.substr(0, messages.find('\n')),
              "dir/main.fx(2,11): error: pasting '+' and '/' does not give a valid token");
}

TEST(Preprocessor, LineDirectivesRenumberMessages) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"#line 40\nfloat a = ;", "dir/main.fx(40,11): error: syntax error: unexpected ';'\n"},
        {"float ok;\n#line 7 \"generated.fx\"\n\nfloat a = ;",
         "generated.fx(8,11): error: syntax error: unexpected ';'\n"},
        {"#line\nfloat x;", "dir/main.fx(1,2): error: #line needs a line number and at most a file name in quotes\n"},
        {"#line 0\nfloat x;", "dir/main.fx(1,2): error: #line needs a line number and at most a file name in quotes\n"},
    };
    for (const auto& [source, expected] : cases) {
        std::string messages;
        defaultOfX(source, {}, nullptr, &messages);
        EXPECT_EQ(messages, expected) << source;
    }
}

TEST(Preprocessor, RecursiveMacrosAndIncludesStop) {
    MemoryFiles files;
    files.files["dir/loop.fxh"] = "#include \"loop.fxh\"\n";
    std::string messages;
    defaultOfX("#include \"loop.fxh\"\nfloat x;", {}, &files, &messages);
    EXPECT_EQ(messages, "dir/loop.fxh(1,2): error: #include nested too deeply\n");
    // Each macro doubles the one before: the output limit stops it.
    std::string bomb;
    // M1 is two M0, M2 is four, and M39 would be 2 to the 39th, over 500 billion names. M0 is left
    // undefined and stays a plain name.
    for (int k = 1; k < 40; ++k)
        bomb += "#define M" + std::to_string(k) + " M" + std::to_string(k - 1) + " M" + std::to_string(k - 1) + "\n";
    bomb += "float x = M39;";
    defaultOfX(bomb, {}, nullptr, &messages);
    EXPECT_NE(messages.find("error: "), std::string::npos);
}

}  // namespace
