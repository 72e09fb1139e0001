// The token stream's tables: versions and profile names, the operations with
// the models that have them, and each model's register files.
#include "platform/shader/internal/bytecode_format.h"

namespace platform::shader::bytecode {
namespace {

// Models as major * 256 + minor; 2_x (2_a, 2_b) is 0x201, software 2_sw 0x2FF.
constexpr int never = 0x7FFF;
// Lower than the lowest code decodeVersion accepts (0x101), so as a first model it admits them
// all. In the same way never lies above 0x300: as a first model it shuts the operation out, as a
// last model it sets no limit.
constexpr int any = 0x100;

// One operation with the shape of its operands. The counts are the usual ones, and infoFor
// corrects them where a model differs. The declaration token of dcl and the literal words of def,
// defi and defb are not counted, so code that walks a stream has to add them itself.
struct OpcodeRow {
    Opcode opcode;
    const char* name;
    int destinations;
    int sources;
    int vertexFrom;  // first vertex model that has it
    int pixelFrom;   // first pixel model that has it
    // Inclusive. With 0x103 here, texbem is in ps_1_1 to ps_1_3 and gone from ps_1_4 (0x104) on.
    // Vertex models have no such limit, because no row takes an operation away from a later vertex
    // model.
    int pixelUntil;  // last pixel model that has it
};

// Looked up by opcode number or by name, not by position, so rows may stand in any order. Two rows
// available in the same model must not share a name, as opcodeNamed returns the first match.
constexpr OpcodeRow opcodeRows[] = {
    {Opcode::Nop, "nop", 0, 0, any, any, never},
    {Opcode::Mov, "mov", 1, 1, any, any, never},
    {Opcode::Add, "add", 1, 2, any, any, never},
    {Opcode::Sub, "sub", 1, 2, any, any, never},
    {Opcode::Mad, "mad", 1, 3, any, any, never},
    {Opcode::Mul, "mul", 1, 2, any, any, never},
    {Opcode::Rcp, "rcp", 1, 1, any, 0x200, never},
    {Opcode::Rsq, "rsq", 1, 1, any, 0x200, never},
    {Opcode::Dp3, "dp3", 1, 2, any, any, never},
    {Opcode::Dp4, "dp4", 1, 2, any, 0x102, never},
    {Opcode::Min, "min", 1, 2, any, 0x200, never},
    {Opcode::Max, "max", 1, 2, any, 0x200, never},
    {Opcode::Slt, "slt", 1, 2, any, never, never},
    {Opcode::Sge, "sge", 1, 2, any, never, never},
    {Opcode::Exp, "exp", 1, 1, any, 0x200, never},
    {Opcode::Log, "log", 1, 1, any, 0x200, never},
    {Opcode::Lit, "lit", 1, 1, any, never, never},
    {Opcode::Dst, "dst", 1, 2, any, never, never},
    {Opcode::Lrp, "lrp", 1, 3, 0x200, any, never},
    {Opcode::Frc, "frc", 1, 1, any, 0x200, never},
    {Opcode::M4x4, "m4x4", 1, 2, any, 0x200, never},
    {Opcode::M4x3, "m4x3", 1, 2, any, 0x200, never},
    {Opcode::M3x4, "m3x4", 1, 2, any, 0x200, never},
    {Opcode::M3x3, "m3x3", 1, 2, any, 0x200, never},
    {Opcode::M3x2, "m3x2", 1, 2, any, 0x200, never},
    {Opcode::Call, "call", 0, 1, 0x200, 0x201, never},
    {Opcode::Callnz, "callnz", 0, 2, 0x200, 0x201, never},
    {Opcode::Loop, "loop", 0, 2, 0x200, 0x300, never},
    {Opcode::Ret, "ret", 0, 0, 0x200, 0x201, never},
    {Opcode::EndLoop, "endloop", 0, 0, 0x200, 0x300, never},
    {Opcode::Label, "label", 0, 1, 0x200, 0x201, never},
    {Opcode::Dcl, "dcl", 1, 0, any, 0x200, never},
    {Opcode::Pow, "pow", 1, 2, 0x200, 0x200, never},
    {Opcode::Crs, "crs", 1, 2, 0x200, 0x200, never},
    {Opcode::Sgn, "sgn", 1, 3, 0x200, never, never},
    {Opcode::Abs, "abs", 1, 1, 0x200, 0x200, never},
    {Opcode::Nrm, "nrm", 1, 1, 0x200, 0x200, never},
    {Opcode::SinCos, "sincos", 1, 3, 0x200, 0x200, never},
    {Opcode::Rep, "rep", 0, 1, 0x200, 0x201, never},
    {Opcode::EndRep, "endrep", 0, 0, 0x200, 0x201, never},
    {Opcode::If, "if", 0, 1, 0x200, 0x201, never},
    {Opcode::Ifc, "ifc", 0, 2, 0x201, 0x201, never},
    {Opcode::Else, "else", 0, 0, 0x200, 0x201, never},
    {Opcode::EndIf, "endif", 0, 0, 0x200, 0x201, never},
    {Opcode::Break, "break", 0, 0, 0x201, 0x201, never},
    {Opcode::Breakc, "breakc", 0, 2, 0x201, 0x201, never},
    {Opcode::Mova, "mova", 1, 1, 0x200, never, never},
    {Opcode::Defb, "defb", 1, 0, 0x200, 0x201, never},
    {Opcode::Defi, "defi", 1, 0, 0x200, 0x201, never},
    {Opcode::TexCoord, "texcoord", 1, 0, never, any, 0x104},
    {Opcode::TexKill, "texkill", 1, 0, never, any, never},
    {Opcode::Tex, "tex", 1, 0, never, any, never},
    {Opcode::TexBem, "texbem", 1, 1, never, any, 0x103},
    {Opcode::TexBemL, "texbeml", 1, 1, never, any, 0x103},
    {Opcode::TexReg2Ar, "texreg2ar", 1, 1, never, any, 0x103},
    {Opcode::TexReg2Gb, "texreg2gb", 1, 1, never, any, 0x103},
    {Opcode::TexM3x2Pad, "texm3x2pad", 1, 1, never, any, 0x103},
    {Opcode::TexM3x2Tex, "texm3x2tex", 1, 1, never, any, 0x103},
    {Opcode::TexM3x3Pad, "texm3x3pad", 1, 1, never, any, 0x103},
    {Opcode::TexM3x3Tex, "texm3x3tex", 1, 1, never, any, 0x103},
    {Opcode::TexM3x3Spec, "texm3x3spec", 1, 2, never, any, 0x103},
    {Opcode::TexM3x3VSpec, "texm3x3vspec", 1, 1, never, any, 0x103},
    {Opcode::Expp, "expp", 1, 1, any, never, never},
    {Opcode::Logp, "logp", 1, 1, any, never, never},
    {Opcode::Cnd, "cnd", 1, 3, never, any, 0x104},
    {Opcode::Def, "def", 1, 0, any, any, never},
    {Opcode::TexReg2Rgb, "texreg2rgb", 1, 1, never, 0x102, 0x103},
    {Opcode::TexDp3Tex, "texdp3tex", 1, 1, never, 0x102, 0x103},
    {Opcode::TexM3x2Depth, "texm3x2depth", 1, 1, never, 0x103, 0x103},
    {Opcode::TexDp3, "texdp3", 1, 1, never, 0x102, 0x103},
    {Opcode::TexM3x3, "texm3x3", 1, 1, never, 0x102, 0x103},
    {Opcode::TexDepth, "texdepth", 1, 0, never, 0x104, 0x104},
    {Opcode::Cmp, "cmp", 1, 3, never, 0x102, never},
    {Opcode::Bem, "bem", 1, 2, never, 0x104, 0x104},
    {Opcode::Dp2Add, "dp2add", 1, 3, never, 0x200, never},
    {Opcode::Dsx, "dsx", 1, 1, never, 0x201, never},
    {Opcode::Dsy, "dsy", 1, 1, never, 0x201, never},
    {Opcode::TexLdd, "texldd", 1, 4, never, 0x201, never},
    {Opcode::Setp, "setp", 1, 2, 0x201, 0x201, never},
    {Opcode::TexLdl, "texldl", 1, 2, 0x300, 0x300, never},
    {Opcode::Breakp, "breakp", 0, 1, 0x201, 0x201, never},
    {Opcode::Phase, "phase", 0, 0, never, 0x104, 0x104},
};

// Puts versions in an order that plain comparisons can use: 2_0 is 512, 2_x is 513, 2_sw is 767
// and 3_0 is 768. Software 2_sw therefore passes every "from 2_x on" test. The code does not say
// whether the shader is a pixel or a vertex one, so callers test that separately.
int modelCode(const Version& v) { return v.major * 256 + v.minor; }

// Looks at the number alone and ignores the model; available has to be asked next. Null means that
// no row has this number.
const OpcodeRow* rowOf(std::uint32_t opcode) {
    for (const OpcodeRow& r : opcodeRows)
        if (static_cast<std::uint32_t>(r.opcode) == opcode) return &r;
    return nullptr;
}

// For example cnd, with pixel range 0x100 to 0x104, is there for ps_1_4 (0x104) but not for ps_2_0
// (0x200), and its vertexFrom of never keeps it out of all vertex models.
bool available(const OpcodeRow& r, const Version& v) {
    const int m = modelCode(v);
    return v.pixel ? (m >= r.pixelFrom && m <= r.pixelUntil) : m >= r.vertexFrom;
}

// Expects a row already found available in v; some cases below lean on that. The name goes through
// opcodeName, so it is the model's own spelling, such as texld for tex in ps_2_0.
OpcodeInfo infoFor(const OpcodeRow& r, const Version& v) {
    OpcodeInfo info{r.opcode, opcodeName(static_cast<std::uint32_t>(r.opcode), v), r.destinations, r.sources};
    switch (r.opcode) {
    case Opcode::SinCos:
        if (v.major >= 3) info.sources = 1;  // model 3 dropped the two constant operands
        break;
    case Opcode::Tex:
        // In ps_1_1 to ps_1_3 the row's count of 0 stands, since the destination register alone
        // picks the texture. ps_1_4 adds the coordinates as a source, and models 2 and later add
        // the sampler as a second one.
        if (v.pixel && v.major == 1 && v.minor == 4) info.sources = 1;
        if (v.major >= 2) info.sources = 2;
        break;
    case Opcode::TexCoord:
        // The minor number is enough here: the row ends at 0x104, so the only available model with
        // minor 4 is ps_1_4.
        if (v.minor == 4) info.sources = 1;
        break;
    default: break;
    }
    return info;
}

// Indexed by the usage number from a declaration token, so the order is part of the format and
// must not be changed.
constexpr const char* usageNames[usageCount] = {
    "POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE", "TEXCOORD", "TANGENT",
    "BINORMAL", "TESSFACTOR",  "POSITIONT",    "COLOR",  "FOG",   "DEPTH",    "SAMPLE",
};

}  // namespace

// Null for a number past the table, which callers must test before using the result as a string.
const char* usageName(std::uint32_t usage) { return usage < usageCount ? usageNames[usage] : nullptr; }

// The high half tells pixel from vertex, the next byte is the major and the low byte the minor
// version: 0xFFFF0104 gives pixel, 1 and 4, which is ps_1_4.
std::optional<Version> decodeVersion(std::uint32_t token) {
    const std::uint32_t tag = token >> 16;
    if (tag != vertexVersionTag && tag != pixelVersionTag) return std::nullopt;
    Version v;
    v.pixel = tag == pixelVersionTag;
    v.major = static_cast<int>((token >> 8) & 0xFFu);
    v.minor = static_cast<int>(token & 0xFFu);
    const int m = modelCode(v);
    // A closed list, not a range: vertex has 1_1 but no 1_2 to 1_4, and 1_0 is refused for both.
    // The tables and register counts rely on it, since they compare codes without asking whether
    // such a model exists.
    const bool known = v.pixel ? ((m >= 0x101 && m <= 0x104) || m == 0x200 || m == 0x201 || m == 0x2FF || m == 0x300)
                               : (m == 0x101 || m == 0x200 || m == 0x201 || m == 0x2FF || m == 0x300);
    if (!known) return std::nullopt;
    return v;
}

// The inverse of decodeVersion for versions it accepts. Nothing is checked here: a minor above
// 0xFF would run into the major's bits.
std::uint32_t encodeVersion(const Version& v) {
    return ((v.pixel ? pixelVersionTag : vertexVersionTag) << 16) | (static_cast<std::uint32_t>(v.major) << 8) |
           static_cast<std::uint32_t>(v.minor);
}

std::string versionName(const Version& v) {
    std::string name = v.pixel ? "ps_" : "vs_";
    name += std::to_string(v.major) + "_";
    // The software model is tested first because its minor of 255 would otherwise be printed as a
    // number. Since 2_a and 2_b share a code with 2_x, a version made from "ps_2_a" is printed as
    // "ps_2_x".
    if (v.minor == 0xFF)
        name += "sw";
    else if (v.major == 2 && v.minor == 1)
        name += "x";
    else
        name += std::to_string(v.minor);
    return name;
}

// The match is exact, including case. For accepted versions it also takes each name versionName
// produces, so a printed version can be read back.
std::optional<Version> versionNamed(std::string_view profile) {
    struct Name {
        const char* name;
        std::uint32_t token;
    };
    static constexpr Name names[] = {
        {"vs_1_1", 0xFFFE0101u},  {"vs_2_0", 0xFFFE0200u}, {"vs_2_a", 0xFFFE0201u},  {"vs_2_x", 0xFFFE0201u},
        {"vs_2_sw", 0xFFFE02FFu}, {"vs_3_0", 0xFFFE0300u}, {"ps_1_1", 0xFFFF0101u},  {"ps_1_2", 0xFFFF0102u},
        {"ps_1_3", 0xFFFF0103u},  {"ps_1_4", 0xFFFF0104u}, {"ps_2_0", 0xFFFF0200u},  {"ps_2_a", 0xFFFF0201u},
        {"ps_2_b", 0xFFFF0201u},  {"ps_2_x", 0xFFFF0201u}, {"ps_2_sw", 0xFFFF02FFu}, {"ps_3_0", 0xFFFF0300u},
    };
    for (const Name& n : names)
        if (profile == n.name) return decodeVersion(n.token);
    return std::nullopt;
}

// Empty both for an unknown number and for an operation this model lacks. A caller that wants to
// tell them apart can ask opcodeName, which gives "?" for a number without a row.
std::optional<OpcodeInfo> opcodeInfo(std::uint32_t opcode, const Version& version) {
    const OpcodeRow* r = rowOf(opcode);
    if (r == nullptr || !available(*r, version)) return std::nullopt;
    return infoFor(*r, version);
}

// Compares with the spelling of the given model: "texld" is found in ps_1_4 and later and "tex"
// only in ps_1_1 to ps_1_3, though both lead to the same opcode.
std::optional<OpcodeInfo> opcodeNamed(std::string_view name, const Version& version) {
    for (const OpcodeRow& r : opcodeRows)
        if (available(r, version) && name == opcodeName(static_cast<std::uint32_t>(r.opcode), version))
            return infoFor(r, version);
    return std::nullopt;
}

// Works for operations the model does not have, so that an error can still name them, and returns
// "?" instead of null. Here modern means pixel 1_4 and up, where two operations are renamed; the
// reader's test of that name starts at model 2.
const char* opcodeName(std::uint32_t opcode, const Version& version) {
    const bool modern = version.pixel && version.atLeast(1, 4);
    if (opcode == static_cast<std::uint32_t>(Opcode::Tex) && modern) return "texld";
    if (opcode == static_cast<std::uint32_t>(Opcode::TexCoord) && modern) return "texcrd";
    const OpcodeRow* r = rowOf(opcode);
    return r != nullptr ? r->name : "?";
}

// Registers run from 0 to the count minus one. A count of 0 means that the model lacks the
// register file, and the reader uses it as its test for existence.
int registerCount(const Version& v, RegisterType type) {
    const int m = modelCode(v);
    // Integer and boolean constants and labels come with flow control: from vs_2_0 for vertex, but
    // only from 2_x for pixel, so ps_2_0 gets none.
    const bool flow = m >= 0x200 && (!v.pixel || m >= 0x201);
    const bool extended = m >= 0x201;  // 2_x and later
    switch (type) {
    case RegisterType::Temp:
        if (v.pixel && v.major == 1) return v.minor == 4 ? 6 : 2;
        return extended ? 32 : 12;
    case RegisterType::Input:
        if (!v.pixel) return 16;
        return v.major == 3 ? 10 : 2;
    case RegisterType::Const:
        if (!v.pixel) return 256;
        if (v.major == 1) return 8;
        return v.major == 3 ? 224 : 32;
    // One type number serves two files: the address register a0 in vertex models and the texture
    // registers t in pixel models. Pixel model 3 has none of the latter, its inputs all being v
    // registers.
    case RegisterType::AddrOrTexture:
        if (!v.pixel) return 1;
        if (v.major == 1) return v.minor == 4 ? 6 : 4;
        return v.major == 2 ? 8 : 0;
    case RegisterType::RastOut: return !v.pixel && v.major < 3 ? 3 : 0;
    case RegisterType::AttrOut: return !v.pixel && v.major < 3 ? 2 : 0;
    // Shared as well: the eight texture coordinate outputs oT before vertex model 3, and the
    // twelve general outputs o in it.
    case RegisterType::Output:
        if (v.pixel) return 0;
        return v.major == 3 ? 12 : 8;
    case RegisterType::ConstInt:
    case RegisterType::ConstBool: return flow ? 16 : 0;
    case RegisterType::ColorOut: return v.pixel && v.major >= 2 ? 4 : 0;
    case RegisterType::DepthOut: return v.pixel && v.major >= 2 ? 1 : 0;
    case RegisterType::Sampler:
        if (v.pixel) return v.major >= 2 ? 16 : 0;
        return v.major == 3 ? 4 : 0;
    // The loop counter reaches vertex models at 2_0 but pixel models only at 3_0, later than the
    // rest of flow control.
    case RegisterType::Loop: return (!v.pixel && m >= 0x200) || m >= 0x300 ? 1 : 0;
    case RegisterType::Label: return flow ? (v.major == 3 ? 2048 : 16) : 0;
    case RegisterType::Predicate: return extended ? 1 : 0;
    case RegisterType::Misc: return v.pixel && v.major == 3 ? 2 : 0;
    default: return 0;
    }
}

// Does not check that the register exists or that the number is in range, so error messages can
// name the offending register as written. oDepth and aL carry no number, as there is at most one
// of each.
std::string registerName(const Version& v, RegisterType type, std::uint32_t number) {
    const std::string n = std::to_string(number);
    switch (type) {
    case RegisterType::Temp: return "r" + n;
    case RegisterType::Input: return "v" + n;
    case RegisterType::Const: return "c" + n;
    case RegisterType::AddrOrTexture: return v.pixel ? "t" + n : "a" + n;
    case RegisterType::RastOut:
        return number == rastPosition    ? "oPos"
               : number == rastFog       ? "oFog"
               : number == rastPointSize ? "oPts"
                                         : "oRast" + n;
    case RegisterType::AttrOut: return "oD" + n;
    case RegisterType::Output: return v.major == 3 ? "o" + n : "oT" + n;
    case RegisterType::ConstInt: return "i" + n;
    case RegisterType::ColorOut: return "oC" + n;
    case RegisterType::DepthOut: return "oDepth";
    case RegisterType::Sampler: return "s" + n;
    case RegisterType::ConstBool: return "b" + n;
    case RegisterType::Loop: return "aL";
    case RegisterType::Label: return "l" + n;
    case RegisterType::Predicate: return "p" + n;
    case RegisterType::Misc: return number == 0 ? "vPos" : number == 1 ? "vFace" : "misc" + n;
    default: return "register type " + std::to_string(static_cast<int>(type)) + " #" + n;
    }
}

}  // namespace platform::shader::bytecode
