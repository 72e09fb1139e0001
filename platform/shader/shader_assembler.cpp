// The shader assembler: the textual form of the token stream (a version
// line, then one instruction a line) into tokens. Every line is checked on
// its own, so one pass reports all the lines that are wrong; the stream it
// makes is then read back by the reader, which reports what only the whole
// program shows (declarations, registers out of range).
#include "platform/shader/internal/bytecode_format.h"
#include "platform/shader/shader_bytecode.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform::shader {
namespace {

using namespace bytecode;

// Carries a complaint about one line from wherever it is thrown up to the loop in run, which adds
// file name and line number. Throwing abandons only the current line: the remaining lines are
// still parsed, and the message needs no position of its own.
struct LineError {
    std::string message;
};

// The cast to unsigned char matters: std::tolower is undefined for a negative char other than EOF,
// which a byte above 127 may be.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Shrinks the view without copying, so the result still points into the caller's text. It also
// removes the '\r' left at the end of a line when the source uses CRLF, since run splits on '\n'
// alone.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Keeps empty parts and returns at least one part even for empty input: "a,,b" gives "a", "", "b".
// Callers rely on this, taking parts[0] unchecked and refusing empty operands themselves. The
// parts are views, so the text split must outlive them.
std::vector<std::string_view> split(std::string_view s, char by) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the last character, so the end of the text closes the final part just as
    // a separator would.
    for (std::size_t k = 0; k <= s.size(); ++k)
        if (k == s.size() || s[k] == by) {
            parts.push_back(s.substr(start, k - start));
            start = k + 1;
        }
    return parts;
}

// False for empty text, so a missing number is never mistaken for zero.
bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Takes digits only, with no sign or space, and at most five of them, so the largest result is
// 99999 and the conversion cannot overflow. The second argument is the text quoted in the error.
std::uint32_t number(std::string_view digits, std::string_view what) {
    if (!allDigits(digits) || digits.size() > 5) throw LineError{"bad register number in '" + std::string(what) + "'"};
    return static_cast<std::uint32_t>(std::strtoul(std::string(digits).c_str(), nullptr, 10));
}

struct Register {
    RegisterType type;
    std::uint32_t number;
};

// A register by its assembly name ("r3", "oPos", "aL"); the number may be
// left out before a relative index ("c[a0.x]").
Register registerNamed(std::string_view text, const Version& v, bool allowNoNumber) {
    // Names are matched in lower case, so "oPos" and "OPOS" are the same register; the errors
    // below still quote the text as written.
    const std::string name = lower(text);
    struct Fixed {
        const char* name;
        RegisterType type;
        std::uint32_t number;
    };
    // Whole names come first because the prefix table accepts nothing but digits after a prefix:
    // "al" would fail there as "a" followed by "l".
    static constexpr Fixed fixed[] = {
        {"opos", RegisterType::RastOut, rastPosition},
        {"ofog", RegisterType::RastOut, rastFog},
        {"opts", RegisterType::RastOut, rastPointSize},
        {"odepth", RegisterType::DepthOut, 0},
        {"al", RegisterType::Loop, 0},
        {"vpos", RegisterType::Misc, 0},
        {"vface", RegisterType::Misc, 1},
    };
    for (const Fixed& f : fixed)
        if (name == f.name) return {f.type, f.number};
    struct Prefix {
        const char* prefix;
        RegisterType type;
    };
    static constexpr Prefix prefixes[] = {
        {"oc", RegisterType::ColorOut}, {"od", RegisterType::AttrOut},      {"ot", RegisterType::Output},
        {"o", RegisterType::Output},    {"r", RegisterType::Temp},          {"v", RegisterType::Input},
        {"c", RegisterType::Const},     {"i", RegisterType::ConstInt},      {"b", RegisterType::ConstBool},
        {"s", RegisterType::Sampler},   {"t", RegisterType::AddrOrTexture}, {"a", RegisterType::AddrOrTexture},
        {"p", RegisterType::Predicate}, {"l", RegisterType::Label},
    };
    // An entry matches only if what follows it is empty or all digits, so "oc1" passes over "o"
    // and is taken by "oc". The version then decides between names that share a letter: a bare "o"
    // register needs model 3, "ot" exists only below it, "t" belongs to pixel shaders and "a" to
    // the others.
    for (const Prefix& p : prefixes) {
        const std::size_t n = std::strlen(p.prefix);
        if (name.compare(0, n, p.prefix) != 0) continue;
        const std::string_view rest = std::string_view(name).substr(n);
        if (!rest.empty() && !allDigits(rest)) continue;
        if ((p.type == RegisterType::Output && n == 1) && v.major < 3) continue;
        if (std::strcmp(p.prefix, "ot") == 0 && v.major >= 3) continue;
        if (std::strcmp(p.prefix, "t") == 0 && !v.pixel) continue;
        if (std::strcmp(p.prefix, "a") == 0 && v.pixel) continue;
        // With brackets to follow, a missing number counts as 0, to which relativeRegister adds
        // the offset found inside them.
        if (rest.empty()) {
            if (!allowNoNumber) throw LineError{"register '" + std::string(text) + "' lacks its number"};
            return {p.type, 0};
        }
        return {p.type, number(rest, text)};
    }
    throw LineError{"unknown register '" + std::string(text) + "'"};
}

// Maps xyzw and rgba alike to 0..3, in either case, and gives -1 for any other character, which
// callers must test before shifting by the result.
int componentOf(char c) {
    switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'x':
    case 'r': return 0;
    case 'y':
    case 'g': return 1;
    case 'z':
    case 'b': return 2;
    case 'w':
    case 'a': return 3;
    default: return -1;
    }
}

// Builds one bit per component, x lowest: ".xz" gives 1 | 4 = 5. Components must rise strictly, so
// ".zx" and ".xx" are refused, and so is a dot with nothing after it.
std::uint32_t writeMask(std::string_view text) {
    std::uint32_t mask = 0;
    int last = -1;
    for (char c : text) {
        const int k = componentOf(c);
        if (k < 0 || k <= last) throw LineError{"bad write mask '." + std::string(text) + "'"};
        mask |= 1u << k;
        last = k;
    }
    if (mask == 0) throw LineError{"empty write mask"};
    return mask;
}

// Packs four two-bit component numbers, the first in the lowest bits. A short swizzle repeats its
// last letter: ".xy" is read as x, y, y, y and gives 0 | 1<<2 | 1<<4 | 1<<6 = 0x54. Unlike a write
// mask, order and repeats are free.
std::uint32_t swizzleOf(std::string_view text) {
    if (text.empty() || text.size() > 4) throw LineError{"bad swizzle '." + std::string(text) + "'"};
    std::uint32_t swizzle = 0;
    for (std::size_t c = 0; c < 4; ++c) {
        const int k = componentOf(text[std::min(c, text.size() - 1)]);
        if (k < 0) throw LineError{"bad swizzle '." + std::string(text) + "'"};
        swizzle |= static_cast<std::uint32_t>(k) << (2 * c);
    }
    return swizzle;
}

// Holds the state of one assembly: the first non-blank line sets the version, and each later line
// appends whole instructions to the tokens. It serves a single run, since run moves the tokens out
// and the line counters are never reset.
class Assembler {
public:
    Assembler(std::string_view source, std::string_view fileName) : source_(source), file_(fileName) {}

    // Works in two stages. All lines are parsed first and their errors gathered; only if there are
    // none is the finished stream given to decodeShader, because a stream with instructions left
    // out would bring misleading complaints. Success is set, and tokens handed over, only after
    // both stages pass.
    AssembleResult run() {
        AssembleResult result;
        int line = 0;
        for (std::string_view text : split(source_, '\n')) {
            ++line;
            try {
                assembleLine(text);
            } catch (const LineError& e) {
                result.messages += file_ + "(" + std::to_string(line) + "): error: " + e.message + "\n";
            }
        }
        // Without a version there is nothing to decode. If messages exist, they already say that
        // the first lines were no version; the general message is for a source holding only blanks
        // and comments.
        if (!version_) {
            if (result.messages.empty())
                result.messages += file_ + "(1): error: no version line (vs_2_0, ps_2_0, ...)\n";
            return result;
        }
        if (!result.messages.empty()) return result;
        // The end token must be in place before decoding, as the reader is given the complete
        // stream.
        tokens_.push_back(endToken);
        std::string problem;
        if (!decodeShader(tokens_, &problem)) {
            // Point at the line whose instruction the reader stopped at.
            std::size_t token = 0;
            // The last line with content is the fallback when the reader's message names no token.
            int where = lastLine_;
            // The entries in lineOf_ have rising starts, so the last one at or before the token
            // wins. With instructions starting at tokens 1, 4 and 8, a problem at token 6 is put
            // on the line of the one starting at 4.
            if (std::sscanf(problem.c_str(), "token %zu", &token) == 1)
                for (const auto& [start, l] : lineOf_)
                    if (start <= token) where = l;
            result.messages += file_ + "(" + std::to_string(where) + "): error: " + problem + "\n";
            return result;
        }
        result.success = true;
        result.tokens = std::move(tokens_);
        return result;
    }

private:
    // A view of the caller's text, which must stay alive until run returns; the file name is
    // copied.
    std::string_view source_;
    std::string file_;
    // Empty until a version line has been accepted, and this is also how assembleLine knows which
    // kind of line it expects.
    std::optional<Version> version_;
    // Grows only by complete instructions: operands are collected in a local body first, so a line
    // that throws adds nothing here.
    std::vector<std::uint32_t> tokens_;
    std::vector<std::pair<std::size_t, int>> lineOf_;  // first token of each instruction, its line
    // Incremented at the top of assembleLine, before anything can throw or return, so it keeps
    // step with the counter in run.
    int line_ = 0;
    // The latest line that held more than blanks or a comment.
    int lastLine_ = 1;

    // Dereferences without a check, so it may be called only once the version line has been
    // accepted. assembleLine ensures this by returning or throwing before it reaches any
    // instruction code.
    const Version& v() const { return *version_; }

    // Peels a line from the outside in: comment, blanks, '+', predicate in parentheses, mnemonic
    // up to the first space, then operands between commas. The order is fixed, so '+' must stand
    // before the predicate.
    void assembleLine(std::string_view text) {
        ++line_;
        // A comment runs from ';' or '//' to the end of the line; a single '/' is left in the
        // text.
        for (std::size_t k = 0; k < text.size(); ++k)
            if (text[k] == ';' || (text[k] == '/' && k + 1 < text.size() && text[k + 1] == '/')) {
                text = text.substr(0, k);
                break;
            }
        text = trim(text);
        if (text.empty()) return;
        lastLine_ = line_;
        // While no version is known, each line with content is tried as one. A bad first line
        // therefore makes the following lines fail too, until one names a version.
        if (!version_) {
            std::string name = lower(text);
            // Dots count as underscores, so "vs.1.1" and "vs_1_1" name the same version.
            for (char& c : name)
                if (c == '.') c = '_';
            version_ = versionNamed(name);
            if (!version_)
                throw LineError{"the program starts with its version (vs_2_0, ps_2_0, ...), not '" + std::string(text) +
                                "'"};
            tokens_.push_back(encodeVersion(*version_));
            return;
        }
        bool coissue = false;
        if (text.front() == '+') {
            coissue = true;
            text = trim(text.substr(1));
        }
        std::optional<std::string_view> predicate;
        if (!text.empty() && text.front() == '(') {
            const std::size_t close = text.find(')');
            if (close == std::string_view::npos) throw LineError{"the predicate lacks its ')'"};
            // The length leaves out both parentheses: in "(!p0)" the ')' is at 4, so three
            // characters from position 1 give "!p0". A leading '!' is left for source to handle.
            predicate = trim(text.substr(1, close - 1));
            text = trim(text.substr(close + 1));
        }
        std::size_t space = 0;
        while (space < text.size() && !std::isspace(static_cast<unsigned char>(text[space]))) ++space;
        const std::string mnemonic = lower(text.substr(0, space));
        std::vector<std::string_view> operands;
        const std::string_view rest = trim(text.substr(space));
        // Skipped for an instruction without operands, because split would return one empty part
        // and trigger the error below.
        if (!rest.empty())
            for (std::string_view o : split(rest, ',')) {
                o = trim(o);
                if (o.empty()) throw LineError{"an empty operand"};
                operands.push_back(o);
            }
        // Recorded before the instruction is encoded, while the token count is still the index of
        // its first token. If encoding throws, the entry stays, but the map is then not used,
        // since run returns before decoding.
        lineOf_.emplace_back(tokens_.size(), line_);
        instruction(mnemonic, operands, coissue, predicate);
    }

    // Splits the mnemonic at underscores into a base name, an optional comparison and result
    // modifiers, then encodes the operands into a body. The instruction token can be made only
    // afterwards, as it may hold the body's length. The parts are views into the mnemonic, which
    // the caller keeps alive.
    void instruction(const std::string& mnemonic, const std::vector<std::string_view>& operands, bool coissue,
                     std::optional<std::string_view> predicate) {
        std::vector<std::string_view> parts = split(mnemonic, '_');
        std::string base(parts[0]);
        std::uint32_t controls = 0;
        std::size_t next = 1;
        // Declarations leave here because their underscore parts mean usages and sampler types,
        // not result modifiers.
        if (base == "dcl") return declaration(parts, operands);
        // The position in this table is the code stored in the controls, so the order must not
        // change. Index 0 is reserved to mean that no comparison was found.
        static constexpr const char* comparisons[] = {"", "gt", "eq", "ge", "lt", "ne", "le"};
        if ((base == "if" || base == "break" || base == "setp") && parts.size() > 1) {
            for (std::uint32_t c = 1; c < 7; ++c)
                if (parts[1] == comparisons[c]) controls = c;
            if (controls == 0) throw LineError{"unknown comparison '_" + std::string(parts[1]) + "'"};
            // The comparing forms are looked up under names of their own: "if_gt" becomes "ifc"
            // with controls 1, "break_ne" becomes "breakc" with controls 5. Plain "if" and "break"
            // keep their names, and setp has only the comparing form.
            if (base != "setp") base += "c";
            // The comparison has been used up, so the modifier loop must start after it.
            next = 2;
        } else if (base == "setp") {
            throw LineError{"setp needs a comparison (setp_gt, ...)"};
        }
        // Both are the texld opcode with different controls, so the name is replaced before the
        // lookup, once the error has had the chance to quote what was written.
        if (base == "texldp" || base == "texldb") {
            if (v().major < 2) throw LineError{"'" + base + "' exists from model 2 on"};
            controls = base == "texldp" ? texldProject : texldBias;
            base = "texld";
        }
        const std::optional<OpcodeInfo> info = opcodeNamed(base, v());
        if (!info) throw LineError{"'" + base + "' is no instruction of " + versionName(v())};
        std::uint32_t modifiers = 0;
        int shift = 0;
        for (; next < parts.size(); ++next) {
            const std::string_view m = parts[next];
            if (m == "sat")
                modifiers |= resultSaturate;
            else if (m == "pp")
                modifiers |= resultPartialPrecision;
            else if (m == "centroid")
                modifiers |= resultCentroid;
            else if (m == "x2" || m == "x4" || m == "x8" || m == "d2" || m == "d4" || m == "d8") {
                // The shift is the power of two: x2, x4, x8 give 1, 2, 3 and d2, d4, d8 give -1,
                // -2, -3.
                const int amount = m[1] == '2' ? 1 : m[1] == '4' ? 2 : 3;
                shift = m[0] == 'x' ? amount : -amount;
            } else
                throw LineError{"unknown instruction modifier '_" + std::string(m) + "'"};
        }
        const std::size_t wanted = static_cast<std::size_t>(info->destinations + info->sources);
        const bool definition =
            info->opcode == Opcode::Def || info->opcode == Opcode::Defi || info->opcode == Opcode::Defb;
        // Values written in a definition are raw data rather than registers, so they are counted
        // apart from the opcode's sources: four numbers for def and defi, one truth value for
        // defb.
        const std::size_t literals = info->opcode == Opcode::Defb ? 1 : definition ? 4 : 0;
        // Settles the operand count before encoding, so the operands[k++] reads below stay within
        // range.
        if (operands.size() != wanted + literals)
            throw LineError{"'" + mnemonic + "' takes " + std::to_string(wanted + literals) + " operands, not " +
                            std::to_string(operands.size())};
        // The tokens that follow the instruction token, in stream order: destination, predicate,
        // sources, literals. One operand may add two tokens when it is relatively addressed.
        std::vector<std::uint32_t> body;
        std::size_t k = 0;
        if (info->destinations > 0)
            destination(operands[k++], modifiers, shift, body);
        else if (modifiers != 0 || shift != 0)
            throw LineError{"'" + base + "' has no result to modify"};
        // The predicate is written like any source, but must come straight after the destination
        // although it stands first in the text.
        if (predicate) source(*predicate, body);
        for (int s = 0; s < info->sources; ++s) source(operands[k++], body);
        for (std::size_t l = 0; l < literals; ++l) body.push_back(literal(info->opcode, operands[k++]));
        // From model 2 on the token carries the number of body tokens; for model 1 it is written
        // as 0. Hence the limit of 15 applies only from model 2.
        std::uint32_t token =
            instructionToken(info->opcode, v().major >= 2 ? static_cast<std::uint32_t>(body.size()) : 0, controls);
        if (v().major >= 2 && body.size() > 15) throw LineError{"too many operand tokens"};
        if (coissue) token |= coissueBit;
        if (predicate) token |= predicatedBit;
        tokens_.push_back(token);
        tokens_.insert(tokens_.end(), body.begin(), body.end());
    }

    // Returns the 32 bits to store, whatever the type: defb gives 1 or 0, defi the integer in
    // two's complement, def the pattern of a float, so that 1.0 becomes 0x3F800000.
    std::uint32_t literal(Opcode op, std::string_view text) {
        // strtol and strtof need a terminated string, which a view into the source line does not
        // provide.
        const std::string s(text);
        char* end = nullptr;
        // Cleared by hand because strtol sets errno on overflow but never resets it.
        errno = 0;
        if (op == Opcode::Defb) {
            const std::string l = lower(text);
            if (l == "true") return 1;
            if (l == "false") return 0;
            throw LineError{"defb takes true or false, not '" + s + "'"};
        }
        if (op == Opcode::Defi) {
            const long value = std::strtol(s.c_str(), &end, 10);
            // The bounds matter where long has 64 bits and a larger value would convert without
            // error; with a 32-bit long, errno reports it. Text with anything after the number is
            // refused.
            if (end == s.c_str() || *end != '\0' || errno != 0 || value < -2147483647L - 1 || value > 2147483647L)
                throw LineError{"'" + s + "' is not an integer"};
            return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
        }
        const float value = std::strtof(s.c_str(), &end);
        // One trailing 'f' is allowed, as in "0.5f"; anything else after the number is an error.
        if (end == s.c_str() || (*end != '\0' && !(*end == 'f' && end[1] == '\0')))
            throw LineError{"'" + s + "' is not a number"};
        std::uint32_t bits;
        // Copies the bit pattern; a cast would convert the value to an integer instead.
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }

    // Builds two operand tokens, one describing usage or sampler type and one naming the register.
    // Only the first part after "dcl" may give a usage or type, while pp and centroid may stand
    // anywhere and go into the register token. A plain "dcl" leaves the description with its
    // marker bit alone.
    void declaration(const std::vector<std::string_view>& parts, const std::vector<std::string_view>& operands) {
        if (operands.size() != 1) throw LineError{"dcl takes one register"};
        std::uint32_t dcl = parameterBit;
        std::uint32_t modifiers = 0;
        for (std::size_t k = 1; k < parts.size(); ++k) {
            const std::string_view p = parts[k];
            if (p == "pp") {
                modifiers |= resultPartialPrecision;
                continue;
            }
            if (p == "centroid") {
                modifiers |= resultCentroid;
                continue;
            }
            if (k != 1) throw LineError{"unknown declaration part '_" + std::string(p) + "'"};
            if (p == "2d" || p == "cube" || p == "volume") {
                const SamplerType t = p == "2d"     ? SamplerType::Texture2D
                                      : p == "cube" ? SamplerType::Cube
                                                    : SamplerType::Volume;
                dcl |= static_cast<std::uint32_t>(t) << samplerTypeShift;
                continue;
            }
            // Walks back over the digits at the end to split name from index: "texcoord3" gives
            // "texcoord" and 3, and a name without digits gets index 0.
            std::size_t digits = p.size();
            while (digits > 0 && std::isdigit(static_cast<unsigned char>(p[digits - 1]))) --digits;
            const std::string usage = lower(p.substr(0, digits));
            std::uint32_t index = digits < p.size() ? number(p.substr(digits), p) : 0;
            // number lets through values up to 99999, so the index is limited here to what four
            // bits can hold before it is shifted into the token.
            if (index > 15) throw LineError{"usage index " + std::to_string(index) + " is more than 15"};
            bool found = false;
            for (std::uint32_t u = 0; u < static_cast<std::uint32_t>(usageCount); ++u)
                if (usage == lower(usageName(u))) {
                    dcl |= u | (index << usageIndexShift);
                    found = true;
                }
            if (!found) throw LineError{"unknown usage '" + std::string(p) + "'"};
        }
        std::vector<std::uint32_t> body{dcl};
        destination(operands[0], modifiers, 0, body);
        tokens_.push_back(instructionToken(Opcode::Dcl, v().major >= 2 ? static_cast<std::uint32_t>(body.size()) : 0));
        tokens_.insert(tokens_.end(), body.begin(), body.end());
    }

    // "c[a0.x + 3]", "c3[aL]", "v[aL]": the register, and the address token.
    Register relativeRegister(std::string_view text, std::uint32_t& address, bool& relative) {
        relative = false;
        const std::size_t open = text.find('[');
        if (open == std::string_view::npos) return registerNamed(text, v(), false);
        if (text.back() != ']') throw LineError{"'" + std::string(text) + "' lacks its ']'"};
        Register r = registerNamed(text.substr(0, open), v(), true);
        // Leaves out both brackets: for "c[a0.x]", with '[' at 1 and length 7, it takes 4
        // characters from position 2.
        std::string_view inside = trim(text.substr(open + 1, text.size() - open - 2));
        std::optional<std::string_view> addressText;
        std::uint32_t offset = 0;
        // Terms may come in any order, any number of them numeric but one an address register.
        // Empty brackets are refused too: the empty term is taken for the address name, which
        // registerNamed then rejects.
        for (std::string_view term : split(inside, '+')) {
            term = trim(term);
            if (allDigits(term))
                offset += number(term, text);
            else if (!addressText)
                addressText = term;
            else
                throw LineError{"two address registers in '" + std::string(text) + "'"};
        }
        if (!addressText) {
            r.number += offset;  // c[3]: an ordinary register
            return r;
        }
        std::string_view name = *addressText;
        std::uint32_t component = 0;
        if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) {
            const std::string_view c = name.substr(dot + 1);
            if (c.size() != 1 || componentOf(c[0]) < 0)
                throw LineError{"bad address component in '" + std::string(text) + "'"};
            component = static_cast<std::uint32_t>(componentOf(c[0]));
            name = name.substr(0, dot);
        }
        const Register a = registerNamed(name, v(), false);
        // Vertex shaders may address through "a" registers or aL, pixel shaders through aL only.
        // The type alone is not enough, since the pixel "t" registers share it with "a".
        const bool ok = (a.type == RegisterType::AddrOrTexture && !v().pixel) || a.type == RegisterType::Loop;
        if (!ok) throw LineError{"'" + std::string(name) + "' cannot address registers"};
        r.number += offset;
        relative = true;
        // Multiplying by 0x55 repeats the two-bit component in all four swizzle places: y gives
        // 0x55, w gives 0xFF. With no component written, x is used.
        address = sourceToken(a.type, a.number, component * 0x55u);
        return r;
    }

    // Takes off the write mask first, then resolves the register. Without a mask all four
    // components are written.
    void destination(std::string_view text, std::uint32_t modifiers, int shift, std::vector<std::uint32_t>& out) {
        std::uint32_t mask = 0xF;
        // A dot with a ']' after it belongs to the address, as in "o[a0.x]", and is no mask; in
        // "o[aL].xy" the dot follows the bracket and gives mask 3.
        if (const std::size_t dot = text.rfind('.');
            dot != std::string_view::npos && text.find(']', dot) == std::string_view::npos) {
            mask = writeMask(text.substr(dot + 1));
            text = text.substr(0, dot);
        }
        std::uint32_t address = 0;
        bool relative = false;
        const Register r = relativeRegister(text, address, relative);
        std::uint32_t token =
            destinationToken(r.type, r.number, mask, modifiers, static_cast<std::uint32_t>(shift) & 0xFu);
        if (relative) token |= relativeBit;
        out.push_back(token);
        // Before model 2 only the relative bit marks the addressing; from then on the address
        // token must directly follow its register token.
        if (relative && v().major >= 2) out.push_back(address);
    }

    // Reads the operand from both ends: a leading '-', '!' or "1-" first, then swizzle and suffix
    // from the right, until only the register is left. Prefix and suffix together select a single
    // modifier value, as the token has room for one.
    void source(std::string_view text, std::vector<std::uint32_t>& out) {
        bool negate = false, complement = false, invert = false;
        if (text.substr(0, 1) == "-") {
            negate = true;
            text = trim(text.substr(1));
        } else if (text.substr(0, 1) == "!") {
            invert = true;
            text = trim(text.substr(1));
        } else if (text.size() > 2 && text[0] == '1' && trim(text.substr(1)).substr(0, 1) == "-") {
            complement = true;
            text = trim(trim(text.substr(1)).substr(1));
        }
        std::uint32_t swizzle = identitySwizzle;
        std::string suffix;
        // Swizzle and suffix modifier may come in either order: r0_bx2.x, r0.x_bx2.
        while (true) {
            const std::size_t close = text.rfind(']');
            const std::size_t dot = text.rfind('.');
            const std::size_t under = text.rfind('_');
            // Dots and underscores count only after the closing bracket, so the ".x" in "c[a0.x]"
            // stays with the address. Without brackets the limit is 0.
            const std::size_t after = close == std::string_view::npos ? 0 : close;
            // Whichever mark is further right is taken first: "r0_bx2.x" loses ".x" and then
            // "_bx2", "r0.x_bx2" the other way round. Each turn shortens the text, so the loop
            // ends.
            if (dot != std::string_view::npos && dot > after && (under == std::string_view::npos || dot > under)) {
                swizzle = swizzleOf(text.substr(dot + 1));
                text = text.substr(0, dot);
            } else if (under != std::string_view::npos && under > after) {
                if (!suffix.empty()) throw LineError{"two source modifiers in '" + std::string(text) + "'"};
                suffix = lower(text.substr(under + 1));
                text = text.substr(0, under);
            } else {
                break;
            }
        }
        SourceModifier m = SourceModifier::None;
        // Negation is folded into the suffix, as in "-r0_bias", which becomes BiasNeg. The
        // dividing modifiers have no negated form and fall through to the error. Their two
        // spellings match the component names, z with b and w with a.
        if (suffix.empty())
            m = negate ? SourceModifier::Neg : SourceModifier::None;
        else if (suffix == "bias")
            m = negate ? SourceModifier::BiasNeg : SourceModifier::Bias;
        else if (suffix == "bx2")
            m = negate ? SourceModifier::SignNeg : SourceModifier::Sign;
        else if (suffix == "x2")
            m = negate ? SourceModifier::X2Neg : SourceModifier::X2;
        else if (suffix == "abs")
            m = negate ? SourceModifier::AbsNeg : SourceModifier::Abs;
        else if ((suffix == "dz" || suffix == "db") && !negate)
            m = SourceModifier::Dz;
        else if ((suffix == "dw" || suffix == "da") && !negate)
            m = SourceModifier::Dw;
        else
            throw LineError{"unknown source modifier '_" + suffix + "'"};
        // Comp and Not take the whole modifier field, so they are accepted only while it is still
        // None.
        if (complement) {
            if (m != SourceModifier::None) throw LineError{"1- combines with no other modifier"};
            m = SourceModifier::Comp;
        }
        if (invert) {
            if (m != SourceModifier::None) throw LineError{"! combines with no other modifier"};
            m = SourceModifier::Not;
        }
        std::uint32_t address = 0;
        bool relative = false;
        const Register r = relativeRegister(text, address, relative);
        std::uint32_t token = sourceToken(r.type, r.number, swizzle, m);
        if (relative) token |= relativeBit;
        out.push_back(token);
        if (relative && v().major >= 2) out.push_back(address);
    }
};

}  // namespace

// The assembler lives only for this call, so the source need not outlast it. The file name is used
// for messages alone.
AssembleResult assembleShader(std::string_view source, std::string_view fileName) {
    return Assembler(source, fileName).run();
}

}  // namespace platform::shader
