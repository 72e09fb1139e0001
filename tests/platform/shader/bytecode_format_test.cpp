// The token stream at token level: the assembler's tokens for listings
// worked out by hand, its located errors, and the reader's refusal of
// malformed streams with a reason that says what and where.
#include "bytecode_test_support.h"

namespace bytecode_test {
namespace {

// Closes each complete token list below; the cases about empty or cut-off streams leave it out.
constexpr std::uint32_t kEnd = 0x0000FFFFu;

// A listing and the exact stream expected for it, version and end tokens included.
struct TokenCase {
    const char* what;
    const char* source;
    std::vector<std::uint32_t> tokens;
};

// In `mov oC0, c0` the token 0x02000001 holds opcode 1 in its low half and the operand count 2 in
// bits 24 to 27. In 0x800F0800 bit 31 marks a parameter, F is the full write mask, and the
// register type is split: bits 28 to 30 give 0 and bits 11 to 12 give 1, which counts as 8. In
// 0xA0E40000 the type is 2 and E4 is the plain xyzw swizzle.
TEST(ShaderAssembler, WritesTheTokensWorkedOutByHand) {
    // The `add_sat` case packs several fields. In 0x80190001 the 9 is the mask x + w (1 + 8), the
    // 1 before it is saturate, and the final 1 is the register number. In 0xA1550001 the digit
    // after A is the negation and 55 repeats y four times. In `if_lt` the 04 of 0x02040029 is the
    // comparison. For `c[a0.x + 2]` in model 2 the length is 3, because the address token counts
    // as an operand token.
    const TokenCase cases[] = {
        {"a constant to the colour", "ps_2_0\nmov oC0, c0", {0xFFFF0200, 0x02000001, 0x800F0800, 0xA0E40000, kEnd}},
        {"an input declared by usage",
         "vs_2_0\ndcl_position v0\nmov oPos, v0",
         {0xFFFE0200, 0x0200001F, 0x80000000, 0x900F0000, 0x02000001, 0xC00F0000, 0x90E40000, kEnd}},
        {"a texture read",
         "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0",
         {0xFFFF0200, 0x0200001F, 0x80000000, 0xB0030000, 0x0200001F, 0x90000000, 0xA00F0800, 0x03000042, 0x800F0000,
          0xB0E40000, 0xA0E40800, 0x02000001, 0x800F0800, 0x80E40000, kEnd}},
        {"saturate, a mask, negation, a replicated swizzle, abs",
         "ps_3_0\nadd_sat r1.xw, -c1.y, c2_abs",
         {0xFFFF0300, 0x03000002, 0x80190001, 0xA1550001, 0xABE40002, kEnd}},
        {"def's four floats",
         "ps_2_0\ndef c3, 1, -2, 0.5, 0",
         {0xFFFF0200, 0x05000051, 0xA00F0003, 0x3F800000, 0xC0000000, 0x3F000000, 0x00000000, kEnd}},
        {"model 1: no lengths, a0 without its token",
         "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c[a0.x + 4]",
         {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000014, 0xC00F0000, 0x90E40000, 0xA0E42004, kEnd}},
        {"model 2: the address token follows",
         "vs_2_0\nmov r0, c[a0.x + 2]",
         {0xFFFE0200, 0x03000001, 0x800F0000, 0xA0E42002, 0xB0000000, kEnd}},
        {"a comparison in the controls",
         "vs_2_x\nif_lt c0.x, c1.x\nendif",
         {0xFFFE0201, 0x02040029, 0xA0000000, 0xA0000001, 0x0000002B, kEnd}},
        {"ps_1_1: a result shift and a signed-scale source",
         "ps_1_1\ntex t0\nmul_x2 r0, t0, v0_bx2",
         {0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000005, 0x810F0000, 0xB0E40000, 0x94E40000, kEnd}},
        {"a predicate with its ! after the destination",
         "ps_2_x\n(!p0.x) mov r0, c0",
         {0xFFFF0201, 0x13000001, 0x800F0000, 0xBD001000, 0xA0E40000, kEnd}},
        {"comments and blank lines",
         "// a comment line\nps_2_0 ; the version\n\n   mov oC0, c0 // the colour\n",
         {0xFFFF0200, 0x02000001, 0x800F0800, 0xA0E40000, kEnd}},
    };
    for (const TokenCase& c : cases) {
        const AssembleResult result = assembleShader(c.source, "t.asm");
        // Fatal, with the assembler's messages attached, because comparing the tokens of a failed
        // run would only hide the cause.
        ASSERT_TRUE(result.success) << c.what << "\n" << result.messages;
        EXPECT_EQ(result.tokens, c.tokens) << c.what;
    }
}

// A listing that must fail and the message it must fail with.
struct ErrorCase {
    const char* source;
    const char* message;  // the whole first line of the messages
};

TEST(ShaderAssembler, ReportsErrorsAtTheirLines) {
    const ErrorCase cases[] = {
        {"mov oC0, c0",
         "t.asm(1): error: the program starts with its version (vs_2_0, ps_2_0, ...), not 'mov oC0, c0'"},
        {"ps_2_0\nmov oC0", "t.asm(2): error: 'mov' takes 2 operands, not 1"},
        {"ps_2_0\n\nfoo r0, r1", "t.asm(3): error: 'foo' is no instruction of ps_2_0"},
        {"ps_2_0\nmov r0.xq, c0", "t.asm(2): error: bad write mask '.xq'"},
        {"ps_2_0\nmov r0, c0.xyzwx", "t.asm(2): error: bad swizzle '.xyzwx'"},
        {"ps_2_0\nmov r0, q0", "t.asm(2): error: unknown register 'q0'"},
        {"ps_2_0\nmov_foo r0, c0", "t.asm(2): error: unknown instruction modifier '_foo'"},
        {"ps_2_0\ndef c0, 1, 2, x, 4", "t.asm(2): error: 'x' is not a number"},
        {"vs_2_0\ndcl_blurb v0", "t.asm(2): error: unknown usage 'blurb'"},
        {"ps_2_0\nmov r0, c0_huh", "t.asm(2): error: unknown source modifier '_huh'"},
        // What the reader finds is reported at the instruction's line.
        {"ps_2_0\nmov r0, c0\nmov r13, c0", "t.asm(3): error: token 5 (mov): r13 is out of range: ps_2_0 has 12"},
        {"ps_2_0\nmov oC0, t0", "t.asm(2): error: token 1 (mov): t0 is read without a dcl"},
        {"", "t.asm(1): error: no version line (vs_2_0, ps_2_0, ...)"},
    };
    for (const ErrorCase& c : cases) {
        const AssembleResult result = assembleShader(c.source, "t.asm");
        EXPECT_FALSE(result.success) << c.source;
        // Later lines may hold further errors, so only the text before the first newline is
        // compared, or all of it when there is none.
        EXPECT_EQ(result.messages.substr(0, result.messages.find('\n')), c.message) << c.source;
    }
    // Every wrong line is reported, not just the first.
    const AssembleResult many = assembleShader("ps_2_0\nfoo r0\nmov r0\nbar", "t.asm");
    // The three faults differ: an unknown instruction, a missing operand and another unknown
    // instruction. The assembler must therefore go on after each kind of error and keep counting
    // lines.
    EXPECT_NE(many.messages.find("t.asm(2)"), std::string::npos);
    EXPECT_NE(many.messages.find("t.asm(3)"), std::string::npos);
    EXPECT_NE(many.messages.find("t.asm(4)"), std::string::npos);
}

// A raw stream the reader must refuse. The tokens are written directly, because the assembler
// would not produce most of these faults from a listing.
struct StreamCase {
    const char* what;
    std::vector<std::uint32_t> tokens;
    const char* reason;  // the whole reason
};

TEST(BytecodeReader, RefusesMalformedStreamsSayingWhatAndWhere) {
    // The reasons follow from the token fields. Length 3 in 0x03000001 is one more than the
    // destination and source of a `mov`; length 1 in 0x01000001 leaves no room for the source at
    // token 3. Register 0x0C is r12, one past r0 to r11, and 0x20 is c32, one past c0 to c31. The
    // comment token 0x0005FFFE announces 5 tokens where 2 remain. The constant table case gives
    // its header size as 5.
    const StreamCase cases[] = {
        {"nothing", {}, "token 0: the stream is empty: no version token"},
        {"no version", {0x12345678, kEnd}, "token 0: 0x12345678 is not a shader version this platform has"},
        {"a model that does not exist",
         {0xFFFF0105, kEnd},
         "token 0: 0xFFFF0105 is not a shader version this platform has"},
        {"no end token", {0xFFFF0200}, "token 1: the stream ends without the end token"},
        {"truncated operands",
         {0xFFFF0200, 0x02000001, 0x800F0800},
         "token 1 (mov): the instruction runs past the stream's end"},
        {"a length longer than the operands",
         {0xFFFF0200, 0x03000001, 0x800F0800, 0xA0E40000, 0xA0E40000, kEnd},
         "token 1 (mov): the instruction's length says 3 operand tokens, its operands take 2"},
        {"a length shorter than the operands",
         {0xFFFF0200, 0x01000001, 0x800F0800, kEnd},
         "token 3 (mov): the instruction's length leaves out an operand"},
        {"an unknown opcode", {0xFFFF0200, 0x00000063, kEnd}, "token 1: unknown opcode 99"},
        {"an operation of another model",
         {0xFFFF0200, 0x02000010, 0x800F0000, 0xA0E40000, kEnd},
         "token 1: 'lit' does not exist in ps_2_0"},
        {"a temporary out of range",
         {0xFFFF0200, 0x02000001, 0x800F000C, 0xA0E40000, kEnd},
         "token 2 (mov): r12 is out of range: ps_2_0 has 12"},
        {"a constant out of range",
         {0xFFFF0200, 0x02000001, 0x800F0000, 0xA0E40020, kEnd},
         "token 3 (mov): c32 is out of range: ps_2_0 has 32"},
        {"a register type the model lacks",
         {0xFFFE0200, 0x02000001, 0x800F0800, 0xA0E40000, kEnd},
         "token 2 (mov): register type 8 (oC0) does not exist in vs_2_0"},
        {"an input read without its dcl",
         {0xFFFF0200, 0x02000001, 0x800F0800, 0xB0E40000, kEnd},
         "token 1 (mov): t0 is read without a dcl"},
        {"an input written",
         {0xFFFF0200, 0x0200001F, 0x80000000, 0x900F0000, 0x02000001, 0x900F0000, 0xA0E40000, kEnd},
         "token 5 (mov): v0 is read only"},
        {"a comment past the end",
         {0xFFFF0200, 0x0005FFFE, 1, kEnd},
         "token 1: the comment runs past the stream's end"},
        {"a parameter where an instruction belongs",
         {0xFFFF0200, 0x800F0800, kEnd},
         "token 1: a parameter token 0x800F0800 where an instruction belongs"},
        {"an operand that is no parameter",
         {0xFFFF0200, 0x02000001, 0x000F0800, 0xA0E40000, kEnd},
         "token 2 (mov): operand 0x000F0800 is not a parameter token"},
        {"an unknown source modifier",
         {0xFFFF0200, 0x02000001, 0x800F0800, 0xAEE40000, kEnd},
         "token 3 (mov): unknown source modifier 14"},
        {"an empty write mask",
         {0xFFFF0200, 0x02000001, 0x80000800, 0xA0E40000, kEnd},
         "token 2 (mov): an empty write mask"},
        {"a declaration made twice",
         {0xFFFF0200, 0x0200001F, 0x90000000, 0xA00F0800, 0x0200001F, 0x90000000, 0xA00F0800, kEnd},
         "token 4 (dcl): s0 is declared twice"},
        {"a sampler of no texture type",
         {0xFFFF0200, 0x0200001F, 0x80000000, 0xA00F0800, kEnd},
         "token 1 (dcl): sampler s0 is declared with an unknown texture type"},
        {"relative addressing in a pixel model 2",
         {0xFFFF0200, 0x03000001, 0x800F0000, 0xA0E42000, 0xB0000000, kEnd},
         "token 4 (mov): a relative address is read from a0 or aL only"},
        {"a constant table whose header is not 28 bytes",
         {0xFFFF0200, 0x0002FFFE, 0x42415443, 0x00000005, 0x02000001, 0x800F0800, 0xA0E40000, kEnd},
         "token 0: the constant table is malformed: its header is not 28 bytes"},
        {"a result shift outside models 1.x",
         {0xFFFF0200, 0x02000001, 0x810F0800, 0xA0E40000, kEnd},
         "token 2 (mov): result shifts exist only in pixel models 1.x"},
    };
    for (const StreamCase& c : cases) {
        // A fresh string for each case, so a reason left by an earlier refusal cannot make a later
        // one pass.
        std::string reason;
        EXPECT_FALSE(programFromBytecode(c.tokens, &reason)) << c.what;
        // The complete text is compared, so a changed token index or wording fails here as well as
        // a changed verdict.
        EXPECT_EQ(reason, c.reason) << c.what;
    }
}

TEST(BytecodeReader, MeasuresAStreamToItsEndToken) {
    // This stream has 11 tokens: the version, 6 for `def` with its register and four floats, 3 for
    // `mov`, and the end token. The returned length includes both the version and the end token.
    const std::vector<std::uint32_t> model2 = assembled("ps_2_0\ndef c1, -1, -1, -1, -1\nmov oC0, c1");
    EXPECT_EQ(bytecodeLength(model2.data(), model2.size(), nullptr), model2.size());
    // Model 1 has no lengths: a negative literal (bit 31 set) must not end the walk early.
    const std::vector<std::uint32_t> model1 = assembled("ps_1_1\ndef c1, -1, -1, -1, -1\nmov r0, c1");
    // -1.0 is stored as 0xBF800000, which looks like a parameter token. The walk has to know that
    // `def` takes four literals after its register, since it has no length field to go by.
    EXPECT_EQ(bytecodeLength(model1.data(), model1.size(), nullptr), model1.size());
    std::string reason;
    // Passing one token less hides the end token. The result is then 0, so 0 means failure and
    // never a length. The reason names the first index outside the limit, which equals the limit
    // itself: token 10 within 10 tokens.
    EXPECT_EQ(bytecodeLength(model2.data(), model2.size() - 1, &reason), 0u);
    EXPECT_EQ(reason, "token " + std::to_string(model2.size() - 1) + ": no end token within " +
                          std::to_string(model2.size() - 1) + " tokens");
}

}  // namespace
}  // namespace bytecode_test
