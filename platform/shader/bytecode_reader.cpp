// Reads a shader token stream into decoded instructions, checking as it goes
// everything that depends on the stream alone: the version, each token's
// place and length, the operations the model has, registers within the
// model's files and the declarations the model asks for. What the program
// means is the translator's business.
#include "platform/shader/internal/bytecode_format.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

namespace platform::shader::bytecode {
namespace {

// Ten characters and the terminator, which fit the buffer of 16.
std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// Decodes one stream and stops at the first error. read walks the tokens, readInstruction takes
// one instruction with its operands through readParameter and checkRegister, and checkInstruction
// records declarations. checkDeclarations compares uses with them at the end. The result builds up
// in shader_ and is moved out, so a Reader serves for one read only.
class Reader {
public:
    Reader(std::span<const std::uint32_t> tokens, std::string* error) : tokens_(tokens), error_(error) {}

    std::optional<DecodedShader> read() {
        if (tokens_.empty()) return fail(0, "the stream is empty: no version token");
        const std::optional<Version> version = decodeVersion(tokens_[0]);
        if (!version) return fail(0, hex(tokens_[0]) + " is not a shader version this platform has");
        // Must be set before the loop, because each later check asks version() what the model has.
        shader_.version = *version;
        std::size_t pos = 1;
        while (true) {
            // Reaching the end of the span is an error; only the end token finishes the loop.
            // Tokens after it are not looked at.
            if (pos >= tokens_.size()) return fail(pos, "the stream ends without the end token");
            const std::uint32_t token = tokens_[pos];
            if (token == endToken) break;
            if ((token & opcodeMask) == static_cast<std::uint32_t>(Opcode::Comment)) {
                if ((token & 0x80000000u) != 0) return fail(pos, "a comment token with bit 31 set");
                const std::size_t length = (token & commentLengthMask) >> commentLengthShift;
                // Written as a subtraction so that a large length cannot overflow; pos is below
                // the size here, so it does not go under zero. With 10 tokens and the comment at
                // 7, two remain and a length of 3 is refused.
                if (tokens_.size() - pos - 1 < length) return fail(pos, "the comment runs past the stream's end");
                // The first comment that starts with the tag holds the constant table; later ones
                // are skipped like other comments. The tag itself is left out: for a comment of
                // length 5 at token 1, tokens 3 to 6 are copied, the four words that
                // decodeConstantTable expects.
                if (length >= 1 && tokens_[pos + 1] == constantTableTag && !sawTable_) {
                    sawTable_ = true;
                    shader_.constantTable.assign(tokens_.begin() + static_cast<std::ptrdiff_t>(pos + 2),
                                                 tokens_.begin() + static_cast<std::ptrdiff_t>(pos + 1 + length));
                }
                pos += 1 + length;
                continue;
            }
            if (!readInstruction(pos)) return std::nullopt;
        }
        // Done after the whole stream is read, when declared_ is complete. A dcl therefore counts
        // wherever it stands, even behind the first use.
        if (!checkDeclarations()) return std::nullopt;
        return std::move(shader_);
    }

private:
    // A view, not a copy: the tokens must stay alive while the reader works.
    std::span<const std::uint32_t> tokens_;
    std::string* error_;
    DecodedShader shader_;
    std::size_t at_ = 0;  // token index of the instruction being read
    // Put in parentheses into error messages when not empty. It is cleared at the start of an
    // instruction, so errors found before the opcode is known do not carry the previous
    // operation's name.
    std::string name_;    // its operation's name
    bool sawTable_ = false;

    // Returns nullopt so that read can report and leave in one statement. The message looks like
    // "token 5 (mov): an empty write mask"; with a null error_ only the result tells of the
    // failure.
    std::nullopt_t fail(std::size_t pos, const std::string& what) {
        if (error_) *error_ = "token " + std::to_string(pos) + (name_.empty() ? "" : " (" + name_ + ")") + ": " + what;
        return std::nullopt;
    }
    // The same for the methods that return bool.
    bool bad(std::size_t pos, const std::string& what) {
        fail(pos, what);
        return false;
    }
    const Version& version() const { return shader_.version; }
    // From model 2 on, an instruction token holds the length of its instruction and a relative
    // operand is followed by an address token. Models 1.x have neither.
    bool modern() const { return version().major >= 2; }

    // Moves pos past the instruction only on success. The instruction is added to shader_ after
    // all its checks, so the list holds complete entries only.
    bool readInstruction(std::size_t& pos) {
        const std::uint32_t token = tokens_[pos];
        at_ = pos;
        name_.clear();
        // Bit 31 marks operand tokens. One found here means that the stream and the operand counts
        // have fallen out of step.
        if ((token & parameterBit) != 0)
            return bad(pos, "a parameter token " + hex(token) + " where an instruction belongs");
        const std::uint32_t opcode = token & opcodeMask;
        const std::optional<OpcodeInfo> info = opcodeInfo(opcode, version());
        if (!info) {
            // Separates a number that means nothing from an operation that exists in another
            // model, which gets a message with its name.
            if (opcode == static_cast<std::uint32_t>(Opcode::Reserved0) || opcodeName(opcode, version())[0] == '?')
                return bad(pos, "unknown opcode " + std::to_string(opcode));
            return bad(pos, std::string("'") + opcodeName(opcode, version()) + "' does not exist in " +
                                versionName(version()));
        }
        name_ = info->name;
        DecodedInstruction ins;
        ins.opcode = opcode;
        ins.controls = (token & controlMask) >> controlShift;
        ins.offset = pos;
        ins.predicated = (token & predicatedBit) != 0;
        ins.coissue = (token & coissueBit) != 0;
        // Predication is possible just where there is a predicate register, so the register table
        // answers and the rule is kept in one place.
        if (ins.predicated && registerCount(version(), RegisterType::Predicate) == 0)
            return bad(pos, "predication does not exist in " + versionName(version()));
        if (ins.coissue && !(version().pixel && version().major == 1))
            return bad(pos, "co-issue exists only in pixel models 1.x");
        if ((token & 0x80000000u) != 0 || (token & 0x20000000u) != 0)
            return bad(pos, "reserved bits set in " + hex(token));
        std::size_t end = tokens_.size();  // one past the instruction's last token, when the length says
        if (modern()) {
            // Counts the tokens after the instruction token: a plain mov in ps_2_0 says 2, which
            // puts end at pos + 3.
            const std::size_t following = (token & lengthMask) >> lengthShift;
            if (tokens_.size() - pos - 1 < following) return bad(pos, "the instruction runs past the stream's end");
            end = pos + 1 + following;
        }
        std::size_t p = pos + 1;
        // Hands out the next operand token and advances p, which it shares with readParameter. In
        // models 2 and later it stops at the stated length, in 1.x at the stream's end, and the
        // message differs to match.
        auto next = [&](std::uint32_t& out) {
            if (p >= end) {
                return bad(p, modern() ? "the instruction's length leaves out an operand"
                                       : "the stream ends inside an instruction");
            }
            out = tokens_[p++];
            return true;
        };
        const Opcode op = static_cast<Opcode>(opcode);
        // The usage token of a dcl comes before its register. Usage and sampler type are both
        // taken out here, since the register that decides which of them matters has not been read
        // yet; checkInstruction chooses.
        if (op == Opcode::Dcl) {
            std::uint32_t dcl = 0;
            if (!next(dcl)) return false;
            // p - 1, because next has already moved past the token in question.
            if ((dcl & parameterBit) == 0) return bad(p - 1, "the declaration token lacks bit 31");
            ins.usage = dcl & usageMask;
            ins.usageIndex = (dcl & usageIndexMask) >> usageIndexShift;
            ins.samplerType = static_cast<SamplerType>((dcl & samplerTypeMask) >> samplerTypeShift);
        }
        // Operands are taken in stream order: destination, predicate, sources, then literals.
        // Changing these steps would read one operand as another.
        if (info->destinations > 0) {
            if (!readParameter(next, p, ins.destination, true, op)) return false;
            ins.hasDestination = true;
        }
        if (ins.predicated && !readParameter(next, p, ins.predicate, false, op)) return false;
        for (int k = 0; k < info->sources; ++k) {
            Parameter source;
            if (!readParameter(next, p, source, false, op)) return false;
            ins.sources.push_back(source);
        }
        // Literals are raw words and skip the parameter bit test, since a float may have bit 31
        // either way: 1.0 is 0x3F800000 and -1.0 is 0xBF800000.
        const int literals = op == Opcode::Defb ? 1 : (op == Opcode::Def || op == Opcode::Defi) ? 4 : 0;
        for (int k = 0; k < literals; ++k)
            if (!next(ins.literal[k])) return false;
        // A length that is too short has already failed in next, so this catches one that is too
        // long. An add with length 4 ends at pos + 5 while its three operands bring p to pos + 4,
        // and the message gives 4 against 3.
        if (modern() && p != end)
            return bad(pos, "the instruction's length says " + std::to_string(end - pos - 1) +
                                " operand tokens, its operands take " + std::to_string(p - pos - 1));
        if (!checkInstruction(ins)) return false;
        shader_.instructions.push_back(std::move(ins));
        pos = p;
        return true;
    }

    // Reads one operand, and with relative addressing in models 2 and later its address token too,
    // so p moves by one or two. It is a template because next is a lambda. After a failure out may
    // be half filled.
    template <typename Next>
    bool readParameter(Next& next, std::size_t& p, Parameter& out, bool destination, Opcode op) {
        std::uint32_t token = 0;
        // Kept before next moves p, so that errors point at the operand's own token.
        const std::size_t where = p;
        if (!next(token)) return false;
        if ((token & parameterBit) == 0) return bad(where, "operand " + hex(token) + " is not a parameter token");
        out.type = registerTypeOf(token);
        out.number = token & registerNumberMask;
        out.relative = (token & relativeBit) != 0;
        if (destination) {
            out.mask = (token & writeMaskMask) >> writeMaskShift;
            out.resultModifiers = (token >> resultModifierShift) & 0xFu;
            // A signed four-bit number: 1 stays 1 (times two), while 15 becomes 15 - 16 = -1
            // (half).
            const int shift = static_cast<int>((token >> shiftShift) & 0xFu);
            out.shift = shift >= 8 ? shift - 16 : shift;
            // The three low bits are separate flags and are kept as they come; the fourth is
            // refused.
            if ((out.resultModifiers & 8u) != 0) return bad(where, "unknown result modifier");
            if (out.shift != 0 && !(version().pixel && version().major == 1))
                return bad(where, "result shifts exist only in pixel models 1.x");
            // A dcl may leave its mask empty, while other operations must write at least one
            // component.
            if (out.mask == 0 && op != Opcode::Dcl) return bad(where, "an empty write mask");
        } else {
            // Two bits for each component, x lowest. 0xE4 is 11 10 01 00 in binary and selects x,
            // y, z, w in their own places.
            out.swizzle = (token >> swizzleShift) & 0xFFu;
            const std::uint32_t modifier = (token >> sourceModifierShift) & 0xFu;
            // Tested before the cast below; Not is the highest modifier number accepted.
            if (modifier > static_cast<std::uint32_t>(SourceModifier::Not))
                return bad(where, "unknown source modifier " + std::to_string(modifier));
            out.modifier = static_cast<SourceModifier>(modifier);
        }
        // Bits 14 and 15, refused for destinations and sources alike.
        if ((token & 0x0000C000u) != 0) return bad(where, "reserved bits set in " + hex(token));
        // Three cases: models 2 and later name the address register in a token of its own, pixel
        // 1.x has no relative addressing, and vs_1_1 has it without an extra token, which leaves
        // the address fields of out as they were.
        if (out.relative) {
            if (modern()) {
                std::uint32_t address = 0;
                const std::size_t addressAt = p;
                if (!next(address)) return false;
                if ((address & parameterBit) == 0) return bad(addressAt, "the address token lacks bit 31");
                out.addressType = registerTypeOf(address);
                out.addressNumber = address & registerNumberMask;
                // The address is a single component, so the lowest swizzle pair is enough: 0x55
                // (yyyy) gives 1, which is y.
                out.addressComponent = (address >> swizzleShift) & 3u;
                // The pixel test matters because the same register type means a texture register
                // in pixel models.
                const bool a0 = !version().pixel && out.addressType == RegisterType::AddrOrTexture;
                if ((!a0 && out.addressType != RegisterType::Loop) || out.addressNumber != 0)
                    return bad(addressAt, "a relative address is read from a0 or aL only");
                // Catches aL in a model without a loop counter, such as ps_2_x, which has passed
                // the type test above.
                if (registerCount(version(), out.addressType) == 0)
                    return bad(addressAt, registerName(version(), out.addressType, 0) + " does not exist in " +
                                              versionName(version()));
            } else if (version().pixel) {
                return bad(where, "relative addressing does not exist in " + versionName(version()));
            }
        }
        return checkRegister(where, out, destination, op);
    }

    // Checks in turn that the file exists, that the number is in it, that it may be indexed and
    // that it may be written or read here. A missing file comes first, so it is not reported as a
    // number out of range.
    bool checkRegister(std::size_t where, const Parameter& param, bool destination, Opcode op) {
        const int count = registerCount(version(), param.type);
        const std::string name = registerName(version(), param.type, param.number);
        if (count == 0)
            return bad(where, "register type " + std::to_string(static_cast<int>(param.type)) + " (" + name +
                                  ") does not exist in " + versionName(version()));
        // In ps_2_0, c31 is the last constant and c32 is refused. For a relative operand only the
        // base number is tested, as the offset is not known until the shader runs.
        if (param.number >= static_cast<std::uint32_t>(count))
            return bad(where, name + " is out of range: " + versionName(version()) + " has " + std::to_string(count));
        // Constants can be indexed in any model that got this far; model 3 adds the inputs, and
        // the outputs when they are written.
        if (param.relative) {
            const bool constant = param.type == RegisterType::Const;
            const bool model3 = version().major == 3 && (param.type == RegisterType::Input ||
                                                         (param.type == RegisterType::Output && destination));
            if (!constant && !model3)
                return bad(where, name + " cannot be addressed relatively in " + versionName(version()));
        }
        const bool definition = op == Opcode::Def || op == Opcode::Defi || op == Opcode::Defb;
        if (destination) {
            // Says which operations may write each file. Files not listed, such as the loop
            // counter and labels, end in the default and cannot be written.
            switch (param.type) {
            case RegisterType::Temp:
            case RegisterType::RastOut:
            case RegisterType::AttrOut:
            case RegisterType::Output:
            case RegisterType::ColorOut:
            case RegisterType::DepthOut:
            case RegisterType::Predicate: break;
            case RegisterType::AddrOrTexture:
                // From pixel model 2 on, texture registers are read only. dcl and texkill are let
                // through because their register stands in the destination slot, although neither
                // stores a result there.
                if (version().pixel && version().major >= 2 && op != Opcode::Dcl && op != Opcode::TexKill)
                    return bad(where, name + " is read only");
                break;
            case RegisterType::Input:
            case RegisterType::Sampler:
            case RegisterType::Misc:
                if (op != Opcode::Dcl) return bad(where, name + " is read only");
                break;
            case RegisterType::Const:
                if (op != Opcode::Def) return bad(where, name + " is set by def only");
                break;
            case RegisterType::ConstInt:
                if (op != Opcode::Defi) return bad(where, name + " is set by defi only");
                break;
            case RegisterType::ConstBool:
                if (op != Opcode::Defb) return bad(where, name + " is set by defb only");
                break;
            default: return bad(where, name + " cannot be written");
            }
            // The switch keeps other operations away from the constants; this keeps the
            // definitions away from everything else. A def of r0 passes as a temporary above and
            // is refused here, while a mov to c0 has already failed.
            if (definition && param.type != (op == Opcode::Def    ? RegisterType::Const
                                             : op == Opcode::Defi ? RegisterType::ConstInt
                                                                  : RegisterType::ConstBool))
                return bad(where, std::string(opcodeName(static_cast<std::uint32_t>(op), version())) +
                                      " cannot define " + name);
        } else {
            switch (param.type) {
            case RegisterType::RastOut:
            case RegisterType::AttrOut:
            case RegisterType::Output:
            case RegisterType::ColorOut:
            case RegisterType::DepthOut: return bad(where, name + " is write only");
            case RegisterType::AddrOrTexture:
                // Concerns a0 as an operand in its own right. Its use as an index sits in the
                // address token, which readParameter checks without coming here.
                if (!version().pixel && op != Opcode::Mova) return bad(where, name + " is read only as an address");
                break;
            default: break;
            }
        }
        return true;
    }

    // Runs once all operands are known. Only dcl has rules left to check: which files can be
    // declared, with what, and that no register is declared twice.
    bool checkInstruction(const DecodedInstruction& ins) {
        const Opcode op = ins.op();
        if (op == Opcode::Dcl) {
            const Parameter& d = ins.destination;
            // Samplers are judged by their texture type and the usage is ignored; for the other
            // files it is the other way round.
            if (d.type == RegisterType::Sampler) {
                const auto t = ins.samplerType;
                if (t != SamplerType::Texture2D && t != SamplerType::Cube && t != SamplerType::Volume)
                    return bad(ins.offset, "sampler " + registerName(version(), d.type, d.number) +
                                               " is declared with an unknown texture type");
            } else if (d.type == RegisterType::Input || d.type == RegisterType::Output ||
                       d.type == RegisterType::AddrOrTexture || d.type == RegisterType::Misc) {
                // Keeps the usage inside the name table, so usageName has a name for it.
                if (ins.usage >= static_cast<std::uint32_t>(usageCount))
                    return bad(ins.offset, "unknown usage " + std::to_string(ins.usage));
                if (d.type == RegisterType::AddrOrTexture && !version().pixel)
                    return bad(ins.offset, "a0 cannot be declared");
                if (d.type == RegisterType::Output && version().major < 3)
                    return bad(ins.offset, "outputs are declared only from model 3 on");
            } else {
                return bad(ins.offset, registerName(version(), d.type, d.number) + " cannot be declared");
            }
            const auto key = std::make_pair(static_cast<int>(d.type), d.number);
            // insert reports whether the pair was new. Mask and usage are not part of the key, so
            // a second dcl of the same register is refused even if it names other components.
            if (!declared_.insert(key).second)
                return bad(ins.offset, registerName(version(), d.type, d.number) + " is declared twice");
        }
        return true;
    }

    // Registers a model asks to have declared before they are used: the
    // inputs of every vertex model and of pixel models 2 and 3, samplers,
    // and the outputs of vertex model 3.
    bool needsDeclaration(RegisterType type, bool destination) const {
        const Version& v = version();
        // Writing is settled first, so the lines below deal with reads alone.
        if (destination) return !v.pixel && v.major == 3 && type == RegisterType::Output;
        if (type == RegisterType::Sampler) return true;
        if (!v.pixel) return type == RegisterType::Input;
        // Pixel 1.x uses its colours and texture registers without declaring them.
        if (v.major < 2) return false;
        return type == RegisterType::Input || type == RegisterType::AddrOrTexture || type == RegisterType::Misc;
    }

    // Predicates are not looked at, as they are not among the registers that need a dcl.
    bool checkDeclarations() {
        for (const DecodedInstruction& ins : shader_.instructions) {
            if (ins.op() == Opcode::Dcl) continue;
            auto check = [&](const Parameter& p, bool destination) {
                // A relative operand passes because the register it reaches is only known when the
                // shader runs.
                if (!needsDeclaration(p.type, destination) || p.relative) return true;
                if (declared_.count(std::make_pair(static_cast<int>(p.type), p.number)) != 0) return true;
                // name_ still holds the last operation of the stream, so it is set to the
                // offending one before the message is built.
                name_ = opcodeName(ins.opcode, version());
                return bad(ins.offset, registerName(version(), p.type, p.number) + " is " +
                                           (destination ? "written" : "read") + " without a dcl");
            };
            if (ins.hasDestination && !check(ins.destination, true)) return false;
            for (const Parameter& s : ins.sources)
                if (!check(s, false)) return false;
        }
        return true;
    }

    // Register type and number of each dcl. checkInstruction fills it while reading and
    // checkDeclarations consults it afterwards.
    std::set<std::pair<int, std::uint32_t>> declared_;
};

}  // namespace

// Makes a new Reader for each call, as one cannot be used twice. error may be null and is written
// on failure only.
std::optional<DecodedShader> decodeShader(std::span<const std::uint32_t> tokens, std::string* error) {
    return Reader(tokens, error).read();
}

// Finds how many tokens a shader has when only a pointer to it is known. The count includes the
// version and end tokens. It steps from instruction to instruction and checks just enough for
// that; the full checks are decodeShader's.
std::size_t streamLength(const std::uint32_t* tokens, std::size_t maxTokens, std::string* error) {
    auto fail = [&](std::size_t pos, const std::string& what) {
        if (error) *error = "token " + std::to_string(pos) + ": " + what;
        // Zero cannot be mistaken for a length, since the shortest stream has two tokens.
        return std::size_t{0};
    };
    if (tokens == nullptr) return fail(0, "a null function pointer");
    if (maxTokens == 0) return fail(0, "no room for a version token");
    const std::optional<Version> version = decodeVersion(tokens[0]);
    if (!version) return fail(0, hex(tokens[0]) + " is not a shader version this platform has");
    std::size_t pos = 1;
    // A step may carry pos beyond maxTokens; the test then ends the loop before anything is read
    // there. With a limit of 50, a comment of length 100 at token 1 moves pos to 102 and leads to
    // the last error.
    while (pos < maxTokens) {
        const std::uint32_t token = tokens[pos];
        if (token == endToken) return pos + 1;
        const std::uint32_t opcode = token & opcodeMask;
        // Comments come before the length branch because their length sits in its own field. They
        // are jumped over, not searched, as their data may happen to contain the end token's
        // value.
        if (opcode == static_cast<std::uint32_t>(Opcode::Comment)) {
            pos += 1 + ((token & commentLengthMask) >> commentLengthShift);
            continue;
        }
        if (version->major >= 2) {
            pos += 1 + ((token & lengthMask) >> lengthShift);
            continue;
        }
        // Models 1.x carry no lengths: the operation says how many operands follow.
        const std::optional<OpcodeInfo> info = opcodeInfo(opcode, *version);
        if (!info || (token & parameterBit) != 0)
            return fail(pos, "unknown opcode " + std::to_string(opcode) + " in " + versionName(*version));
        // The table leaves out literals and the declaration token, so they are added here. A mad
        // has 1 + 3 operands and moves pos by 5; a def has 1 + 4 and moves it by 6.
        std::size_t operands = static_cast<std::size_t>(info->destinations + info->sources);
        if (info->opcode == Opcode::Def) operands += 4;
        if (info->opcode == Opcode::Dcl) operands += 1;
        pos += 1 + operands;
    }
    return fail(maxTokens, "no end token within " + std::to_string(maxTokens) + " tokens");
}

namespace {

constexpr std::size_t kHeaderBytes = 28, kEntryBytes = 20, kTypeBytes = 16;

// Low byte first, whatever the host's byte order. Bits above the sixteenth are dropped, and both
// bytes must already exist in b.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFFu);
    put16(b, at + 2, v >> 16);
}

}  // namespace

// Builds the table as bytes: header, entries, types, then strings, with offsets counted from the
// header. The result starts with the tag, which has to be taken off before decodeConstantTable
// reads it. target must be a name versionNamed knows, as its result is used without a test.
std::vector<std::uint32_t> encodeConstantTable(const std::vector<ConstantEntry>& entries, const std::string& target) {
    const std::size_t n = entries.size();
    // The fixed parts get their full size at once, so their offsets are known and strings can be
    // appended behind them. Fields not written below stay zero.
    std::vector<std::uint8_t> b(kHeaderBytes + n * (kEntryBytes + kTypeBytes), 0);
    // Appends the text with its terminator and returns the offset where it begins.
    auto addString = [&](const std::string& text) {
        const auto at = static_cast<std::uint32_t>(b.size());
        b.insert(b.end(), text.begin(), text.end());
        b.push_back(0);
        return at;
    };
    put32(b, 0, kHeaderBytes);
    put32(b, 4, addString("covermap shader writer"));
    put32(b, 8, encodeVersion(*versionNamed(target)));
    put32(b, 12, static_cast<std::uint32_t>(n));
    put32(b, 16, kHeaderBytes);
    put32(b, 20, 0);
    put32(b, 24, addString(target));
    for (std::size_t k = 0; k < n; ++k) {
        const ConstantEntry& e = entries[k];
        const std::size_t info = kHeaderBytes + k * kEntryBytes;
        // Types follow all the entries. With two entries, the entries are at 28 and 48, their
        // types at 68 and 84, and the strings start at 100.
        const std::size_t type = kHeaderBytes + n * kEntryBytes + k * kTypeBytes;
        put32(b, info, addString(e.name));
        put16(b, info + 4, static_cast<std::uint32_t>(e.set));
        put16(b, info + 6, e.registerIndex);
        put16(b, info + 8, e.registerCount);
        put32(b, info + 12, static_cast<std::uint32_t>(type));
        const bool sampler = e.set == RegisterSet::Sampler;
        // Classes: scalar 0, vector 1, rows of a matrix 2, object 4; types: float 3, sampler2D 12.
        const std::uint32_t cls = sampler ? 4 : e.rows > 1 ? 2 : e.columns > 1 ? 1 : 0;
        // The class follows from the shape: a 4 by 4 entry gets 2, one row of four gets 1 and a
        // single value gets 0. A sampler gets 4 whatever its rows and columns say.
        put16(b, type, cls);
        put16(b, type + 2, sampler ? 12 : 3);
        put16(b, type + 4, static_cast<std::uint32_t>(e.rows));
        put16(b, type + 6, static_cast<std::uint32_t>(e.columns));
        put16(b, type + 8, static_cast<std::uint32_t>(e.elements));
    }
    while (b.size() % 4 != 0) b.push_back(0);
    std::vector<std::uint32_t> words{constantTableTag};
    // The padding above makes the size a multiple of four, so b[k + 3] exists. The top byte is
    // made unsigned before the shift, because a value such as 0x80 moved up by 24 bits does not
    // fit an int.
    for (std::size_t k = 0; k < b.size(); k += 4)
        words.push_back(b[k] | (b[k + 1] << 8) | (b[k + 2] << 16) | (static_cast<std::uint32_t>(b[k + 3]) << 24));
    return words;
}

// Takes the words after the tag, as DecodedShader keeps them, and undoes encodeConstantTable.
// Offsets come from the data itself, so each is compared with the size before it is followed. One
// bad entry fails the whole table.
std::optional<std::vector<ConstantEntry>> decodeConstantTable(std::span<const std::uint32_t> data, std::string* error) {
    const std::size_t size = data.size() * 4;
    // Byte 6, for example, is word 1 shifted right by 16. There is no range check, so callers must
    // have compared the offset with size first.
    auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(data[at / 4] >> (8 * (at % 4))); };
    auto get16 = [&](std::size_t at) { return static_cast<std::uint32_t>(byte(at) | (byte(at + 1) << 8)); };
    auto get32 = [&](std::size_t at) { return get16(at) | (get16(at + 2) << 16); };
    auto bad = [&](const std::string& what) {
        if (error) *error = "the constant table is malformed: " + what;
        return std::nullopt;
    };
    // Fails if no terminator comes before the end of the data. Characters are appended, so out has
    // to be empty at the start.
    auto string = [&](std::size_t at, std::string& out) {
        if (at >= size) return false;
        for (std::size_t k = at; k < size; ++k) {
            const char c = static_cast<char>(byte(k));
            if (c == '\0') return true;
            out += c;
        }
        return false;
    };
    // The size is tested first, so the header fields are read only when all 28 bytes are there.
    if (size < kHeaderBytes || get32(0) != kHeaderBytes) return bad("its header is not 28 bytes");
    const std::size_t count = get32(12), first = get32(16);
    // Divides instead of multiplying, so a huge count cannot overflow. With 100 bytes and entries
    // from 28, 72 / 20 allows three entries.
    if (first > size || count > (size - first) / kEntryBytes) return bad("its entries run past its end");
    std::vector<ConstantEntry> entries;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t info = first + k * kEntryBytes;
        ConstantEntry e;
        if (!string(get32(info), e.name)) return bad("entry " + std::to_string(k) + "'s name runs past its end");
        const std::uint32_t set = get16(info + 4);
        // Checked before the cast: register sets are numbered 0 to 3.
        if (set > 3) return bad("entry " + std::to_string(k) + " has register set " + std::to_string(set));
        e.set = static_cast<RegisterSet>(set);
        e.registerIndex = get16(info + 6);
        e.registerCount = get16(info + 8);
        const std::size_t type = get32(info + 12);
        // The first half keeps the subtraction in the second from going below zero.
        if (type > size || size - type < kTypeBytes)
            return bad("entry " + std::to_string(k) + "'s type runs past its end");
        e.rows = static_cast<int>(get16(type + 4));
        e.columns = static_cast<int>(get16(type + 6));
        // A count of zero is read as one element.
        e.elements = std::max(1, static_cast<int>(get16(type + 8)));
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace platform::shader::bytecode
