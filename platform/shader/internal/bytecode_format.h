// The platform's shader token stream: the layout of its version, instruction,
// parameter and declaration tokens, the operations with their operand counts,
// and what each shader model's register files hold. The reader, the
// translator and the assembler all walk these tables.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shader::bytecode {

constexpr std::uint32_t endToken = 0x0000FFFFu;
constexpr std::uint32_t vertexVersionTag = 0xFFFEu;
constexpr std::uint32_t pixelVersionTag = 0xFFFFu;

enum class Opcode : std::uint16_t {
    Nop = 0,
    Mov,
    Add,
    Sub,
    Mad,
    Mul,
    Rcp,
    Rsq,
    Dp3,
    Dp4,
    Min,
    Max,
    Slt,
    Sge,
    Exp,
    Log,
    Lit,
    Dst,
    Lrp,
    Frc,
    M4x4,
    M4x3,
    M3x4,
    M3x3,
    M3x2,
    Call,
    Callnz,
    Loop,
    Ret,
    EndLoop,
    Label,
    Dcl,
    Pow,
    Crs,
    Sgn,
    Abs,
    Nrm,
    SinCos,
    Rep,
    EndRep,
    If,
    Ifc,
    Else,
    EndIf,
    Break,
    Breakc,
    Mova,
    Defb,
    Defi,
    TexCoord = 64,
    TexKill,
    Tex,
    TexBem,
    TexBemL,
    TexReg2Ar,
    TexReg2Gb,
    TexM3x2Pad,
    TexM3x2Tex,
    TexM3x3Pad,
    TexM3x3Tex,
    Reserved0,
    TexM3x3Spec,
    TexM3x3VSpec,
    Expp,
    Logp,
    Cnd,
    Def,
    TexReg2Rgb,
    TexDp3Tex,
    TexM3x2Depth,
    TexDp3,
    TexM3x3,
    TexDepth,
    Cmp,
    Bem,
    Dp2Add,
    Dsx,
    Dsy,
    TexLdd,
    Setp,
    TexLdl,
    Breakp,
    Phase = 0xFFFD,
    Comment = 0xFFFE,
    End = 0xFFFF,
};

enum class RegisterType : std::uint8_t {
    Temp = 0,
    Input = 1,
    Const = 2,
    AddrOrTexture = 3,  // a0 in vertex programs, t# in pixel programs
    RastOut = 4,        // oPos, oFog, oPts
    AttrOut = 5,        // oD#
    Output = 6,         // oT# before vertex model 3, o# from it
    ConstInt = 7,
    ColorOut = 8,
    DepthOut = 9,
    Sampler = 10,
    Const2 = 11,
    Const3 = 12,
    Const4 = 13,
    ConstBool = 14,
    Loop = 15,
    TempFloat16 = 16,
    Misc = 17,
    Label = 18,
    Predicate = 19,
};
constexpr int registerTypeCount = 20;

// Instruction token: opcode in bits 0-15, controls (comparison, texld
// variant) in 16-23, following-token count in 24-27 from model 2 on,
// predication in bit 28, co-issue in bit 30.
constexpr std::uint32_t opcodeMask = 0x0000FFFFu;
constexpr int controlShift = 16;
constexpr std::uint32_t controlMask = 0x00FF0000u;
constexpr int lengthShift = 24;
constexpr std::uint32_t lengthMask = 0x0F000000u;
constexpr std::uint32_t predicatedBit = 0x10000000u;
constexpr std::uint32_t coissueBit = 0x40000000u;
constexpr int commentLengthShift = 16;
constexpr std::uint32_t commentLengthMask = 0x7FFF0000u;

// texld's controls.
constexpr std::uint32_t texldProject = 1;
constexpr std::uint32_t texldBias = 2;

// Comparisons of ifc, breakc and setp.
enum class Comparison : std::uint8_t { Gt = 1, Eq = 2, Ge = 3, Lt = 4, Ne = 5, Le = 6 };

// Parameter tokens: bit 31 set, register number in bits 0-10, type split
// over bits 28-30 (low three) and 11-12 (high two), relative addressing in
// bit 13.
constexpr std::uint32_t parameterBit = 0x80000000u;
constexpr std::uint32_t registerNumberMask = 0x000007FFu;
constexpr std::uint32_t relativeBit = 0x00002000u;
// Destinations: write mask 16-19, result modifiers 20-23, shift 24-27.
constexpr int writeMaskShift = 16;
constexpr std::uint32_t writeMaskMask = 0x000F0000u;
constexpr int resultModifierShift = 20;
constexpr std::uint32_t resultSaturate = 1;
constexpr std::uint32_t resultPartialPrecision = 2;
constexpr std::uint32_t resultCentroid = 4;
constexpr int shiftShift = 24;
// Sources: swizzle 16-23 (two bits a component, x lowest), modifier 24-27.
constexpr int swizzleShift = 16;
constexpr std::uint32_t identitySwizzle = 0xE4u;  // x y z w
constexpr int sourceModifierShift = 24;

enum class SourceModifier : std::uint8_t {
    None = 0,
    Neg,
    Bias,
    BiasNeg,
    Sign,
    SignNeg,
    Comp,
    X2,
    X2Neg,
    Dz,
    Dw,
    Abs,
    AbsNeg,
    Not,
};

// Declaration token (after dcl): usage in bits 0-4 and usage index in 16-19
// for inputs and outputs, texture type in 27-30 for samplers.
constexpr std::uint32_t usageMask = 0x1Fu;
constexpr int usageIndexShift = 16;
constexpr std::uint32_t usageIndexMask = 0x000F0000u;
constexpr int samplerTypeShift = 27;
constexpr std::uint32_t samplerTypeMask = 0x78000000u;
enum class SamplerType : std::uint8_t { Unknown = 0, Texture2D = 2, Cube = 3, Volume = 4 };

enum class Usage : std::uint8_t {
    Position = 0,
    BlendWeight,
    BlendIndices,
    Normal,
    PSize,
    TexCoord,
    Tangent,
    Binormal,
    TessFactor,
    PositionT,
    Color,
    Fog,
    Depth,
    Sample,
};
constexpr int usageCount = 14;
// Upper-case semantic names ("TEXCOORD"); null for an unknown usage.
const char* usageName(std::uint32_t usage);

// rastout register numbers.
constexpr std::uint32_t rastPosition = 0, rastFog = 1, rastPointSize = 2;

struct Version {
    bool pixel = false;
    int major = 0;
    int minor = 0;
    // Minor numbers: 2_x (2_a, 2_b) is 1, the software models 0xFF.
    bool atLeast(int ma, int mi) const { return major > ma || (major == ma && minor >= mi); }
};
std::optional<Version> decodeVersion(std::uint32_t token);
std::uint32_t encodeVersion(const Version& v);
std::string versionName(const Version& v);  // "ps_2_0", "vs_2_x"
// The token of a profile name ("vs_2_0", "ps_2_a"), nothing for another name.
std::optional<Version> versionNamed(std::string_view profile);

// One operation: its assembly name and operands. Sources include the sampler
// of texld and the loop counters; literal counts are def's four values.
struct OpcodeInfo {
    Opcode opcode;
    const char* name;
    int destinations;
    int sources;
};
// Nothing for an opcode that does not exist. A few take a different number
// of operands by model (sincos, tex, texcoord); this answers for `version`.
std::optional<OpcodeInfo> opcodeInfo(std::uint32_t opcode, const Version& version);
// The operation of an assembly name (as the instruction table spells it).
std::optional<OpcodeInfo> opcodeNamed(std::string_view name, const Version& version);
// The name as the model spells it (texld/texcrd for ps_1_4 and later).
const char* opcodeName(std::uint32_t opcode, const Version& version);

// How many registers of a type a model has (0: the model has none).
int registerCount(const Version& v, RegisterType type);
// The register's assembly name ("r3", "oPos", "v1").
std::string registerName(const Version& v, RegisterType type, std::uint32_t number);

inline RegisterType registerTypeOf(std::uint32_t token) {
    return static_cast<RegisterType>(((token >> 28) & 0x7u) | ((token >> 8) & 0x18u));
}
inline std::uint32_t encodeRegisterType(RegisterType type) {
    const auto t = static_cast<std::uint32_t>(type);
    return ((t & 0x7u) << 28) | ((t & 0x18u) << 8);
}

inline std::uint32_t destinationToken(RegisterType type, std::uint32_t number, std::uint32_t mask,
                                      std::uint32_t modifiers = 0, std::uint32_t shift = 0) {
    return parameterBit | encodeRegisterType(type) | (number & registerNumberMask) | (mask << writeMaskShift) |
           (modifiers << resultModifierShift) | ((shift & 0xFu) << shiftShift);
}
inline std::uint32_t sourceToken(RegisterType type, std::uint32_t number, std::uint32_t swizzle = identitySwizzle,
                                 SourceModifier modifier = SourceModifier::None) {
    return parameterBit | encodeRegisterType(type) | (number & registerNumberMask) | (swizzle << swizzleShift) |
           (static_cast<std::uint32_t>(modifier) << sourceModifierShift);
}
inline std::uint32_t instructionToken(Opcode op, std::uint32_t following, std::uint32_t controls = 0) {
    return static_cast<std::uint32_t>(op) | (controls << controlShift) | ((following & 0xFu) << lengthShift);
}

// One decoded parameter: register, mask or swizzle, modifiers, and the
// address register of a relative reference.
struct Parameter {
    RegisterType type = RegisterType::Temp;
    std::uint32_t number = 0;
    std::uint32_t mask = 0xF;                 // destinations
    std::uint32_t swizzle = identitySwizzle;  // sources
    SourceModifier modifier = SourceModifier::None;
    std::uint32_t resultModifiers = 0;
    int shift = 0;  // -8..7: the result is scaled by 2^shift
    bool relative = false;
    RegisterType addressType = RegisterType::AddrOrTexture;  // a0 or aL
    std::uint32_t addressNumber = 0;
    std::uint32_t addressComponent = 0;
    int component(int c) const { return static_cast<int>((swizzle >> (2 * c)) & 3u); }
};

struct DecodedInstruction {
    std::uint32_t opcode = 0;
    std::uint32_t controls = 0;
    std::size_t offset = 0;  // token index of the instruction token
    bool predicated = false;
    bool coissue = false;
    bool hasDestination = false;
    Parameter destination;
    Parameter predicate;  // when predicated
    std::vector<Parameter> sources;
    std::uint32_t literal[4] = {0, 0, 0, 0};  // def, defi, defb
    // dcl
    std::uint32_t usage = 0;
    std::uint32_t usageIndex = 0;
    SamplerType samplerType = SamplerType::Unknown;
    Opcode op() const { return static_cast<Opcode>(opcode); }
};

struct DecodedShader {
    Version version;
    std::vector<DecodedInstruction> instructions;  // comments left out, end token too
    std::vector<std::uint32_t> constantTable;      // the first CTAB comment's data after its tag
};

// The constant table comment ("CTAB"): a header, one entry per constant
// (name, register set and range, type), the entries' types and the strings,
// every offset counted in bytes from the table's start (after the tag).
constexpr std::uint32_t constantTableTag = 0x42415443u;
enum class RegisterSet : std::uint16_t { Bool = 0, Int4 = 1, Float4 = 2, Sampler = 3 };
struct ConstantEntry {
    std::string name;
    RegisterSet set = RegisterSet::Float4;
    std::uint32_t registerIndex = 0;
    std::uint32_t registerCount = 1;
    int rows = 1, columns = 1, elements = 1;
};
// The table's words (tag included) for `entries` and a target name.
std::vector<std::uint32_t> encodeConstantTable(const std::vector<ConstantEntry>& entries, const std::string& target);
// The entries of a table's data (after its tag); nothing, with why, when it is malformed.
std::optional<std::vector<ConstantEntry>> decodeConstantTable(std::span<const std::uint32_t> data, std::string* error);

// Reads and checks a stream: layout, operations, registers within the model,
// declarations. Nothing with the reason ("token 7 (mul): ...") on failure.
std::optional<DecodedShader> decodeShader(std::span<const std::uint32_t> tokens, std::string* error);

// The tokens from the version to the end token inclusive, read from a
// stream whose size the caller does not know; 0 with a reason when no end
// token comes within maxTokens or the layout is broken.
std::size_t streamLength(const std::uint32_t* tokens, std::size_t maxTokens, std::string* error);

}  // namespace platform::shader::bytecode
