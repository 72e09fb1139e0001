// asm blocks in effect files: the corpus effect's asm pass compiles to the
// program its instructions describe, and what is wrong in a block is
// reported at its own line of the effect file.
#include "bytecode_test_support.h"
#include "executor_test_support.h"

#include <fstream>
#include <sstream>

namespace bytecode_test {
namespace {

// The fixed file name matters: the error cases compare messages that begin with "effect.fx".
CompileResult compileText(const std::string& source) {
    CompileOptions options;
    options.fileName = "effect.fx";
    return compileEffect(source, options);
}

TEST(EffectAsmBlocks, TheCorpusAsmPassRunsItsInstructions) {
    std::ifstream in(std::string(COVERMAP_CORPUS_DIR) + "/asm_passes.fx", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const CompileResult result = compileText(text.str());
    ASSERT_TRUE(result.success) << result.messages;
    // The pass pointer and then its pixel shader are checked with fatal assertions, since
    // everything after them dereferences both.
    const Pass* shade = shader_test::findPass(result.effect, "TAsm", 0);
    ASSERT_NE(shade, nullptr);
    ASSERT_TRUE(shade->pixelShader);
    EXPECT_FALSE(shade->pixelFunction.empty());
    EXPECT_TRUE(shade->vertexFunction.empty()) << "the compiled vertex shader has no tokens of its own";
    // The sampler is the one the pass binds to stage 0.
    ASSERT_EQ(shade->pixelShader->samplers.size(), 1u);
    EXPECT_EQ(shade->pixelShader->samplers[0].name, "TexSampler");
    executor_test::ScriptedSource source;
    const ProgramRun run = runProgram(*shade->pixelShader, {{"TEXCOORD0", {0.5f, 0.25f, 0, 0}}}, {}, &source);
    const Float4 t = executor_test::scriptedTexel(0, 0.5f, 0.25f, -1.0f);
    // Each colour channel is the scripted texel halved plus 0.25, so a channel of 1 would give
    // 0.75, and alpha is fixed at 1. The vectors are compared exactly, without a tolerance.
    const std::vector<float> expected = {t[0] * 0.5f + 0.25f, t[1] * 0.5f + 0.25f, t[2] * 0.5f + 0.25f, 1.0f};
    EXPECT_EQ(run.outputs.at("COLOR0"), expected);
}

struct BlockError {
    const char* what;
    const char* source;
    const char* message;
};

TEST(EffectAsmBlocks, ErrorsPointAtTheBlocksLines) {
    // Lines count from 1 over the whole effect source, not from the start of the block. In the
    // first case `mov oC0, q0` is the seventh line. Faults tied to one instruction carry that
    // instruction's line, while an unbound sampler or the wrong shader kind carries the line of
    // the assignment, here 2.
    const BlockError cases[] = {
        {"a bad register",
         "technique T\n{\n    pass P\n    {\n        PixelShader = asm {\n            ps_2_0\n"
         "            mov oC0, q0\n        };\n    }\n}\n",
         "effect.fx(7,1): error: asm: unknown register 'q0'"},
        {"what the reader finds", "technique T { pass P {\nPixelShader = asm {\nps_2_0\n\nmov oC0, t0\n}; } }\n",
         "effect.fx(5,1): error: asm: token 1 (mov): t0 is read without a dcl"},
        {"a sampler the pass does not bind",
         "technique T { pass P {\nPixelShader = asm { ps_2_0\ndcl t0\ndcl_2d s1\ntexld r0, t0, s1\nmov oC0, r0 };\n} "
         "}\n",
         "effect.fx(2,1): error: the asm block samples s1: the pass binds it with Sampler[1] = <sampler>"},
        {"the other kind", "technique T { pass P {\nVertexShader = asm { ps_2_0\nmov oC0, c0 };\n} }\n",
         "effect.fx(2,1): error: the asm block is a pixel shader, assigned to VertexShader"},
    };
    for (const BlockError& c : cases) {
        const CompileResult result = compileText(c.source);
        EXPECT_FALSE(result.success) << c.what;
        // Only the first message line is compared. If there is no newline, `find` returns `npos`
        // and `substr` takes the whole text.
        EXPECT_EQ(result.messages.substr(0, result.messages.find('\n')), c.message) << c.what << "\n"
                                                                                    << result.messages;
    }
}

}  // namespace
}  // namespace bytecode_test
