// The fixed-function texture stages as routine code: the operations
// runTextureStages does on each lane, one IR instruction for each of its
// float operations and in its order, so that the routine gives its bits.
// Every varying of the draw is an input register; its components feed the
// diffuse and specular colours and the stages' coordinates.
#include "platform/raster/jit/routine_state.h"

#include "platform/raster/texel_formats.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <utility>

namespace platform::raster::jit {
namespace {

using shader::Instruction;
using shader::Op;
using shader::ValueType;
using Id = std::uint32_t;

// Atomic, so one thread can flip it while another is inside applyOp. Relaxed order is enough
// because no other data is published through the flag.
std::atomic<bool> mistranslate{false};

// Returning false lets a caller report and leave in one statement. A null `why` drops the reason.
bool decline(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return false;
}

// Four channel values: r, g, b, a.
using Color = std::array<Id, 4>;

// Appends instructions to a vector it does not own, which must outlive it. An Id is the position
// of the instruction that yields the value, so operands have to be pushed before their users, and
// nothing may be inserted or removed once Ids have been handed out.
class StageCode {
public:
    // Draws are described on the recording thread, one a call: what is
    // kept per value lives in fixed arrays, and the code grows once.
    StageCode(std::vector<Instruction>& code, std::size_t expected) : code_(code) { code_.reserve(expected); }

    // Constants are matched by bit pattern, not by value: 0.0f and -0.0f compare equal as floats
    // but stay separate here, and a NaN finds itself again.
    Id constant(float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (std::size_t k = 0; k < constantCount_; ++k)
            if (constants_[k].first == bits) return constants_[k].second;
        Instruction ins;
        ins.op = Op::Const;
        ins.constFloat = value;
        const Id id = push(ins);
        // With 32 distinct constants held, further ones are still emitted and valid; they are just
        // not shared on the next request.
        if (constantCount_ < constants_.size()) constants_[constantCount_++] = {bits, id};
        return id;
    }
    // Each register is read by one instruction however often it is asked for. Indices from 64 up
    // have no slot in the table and get a new instruction on each call.
    Id input(std::uint32_t index) {
        if (index < inputs_.size() && inputs_[index] != shader::noValue) return inputs_[index];
        Instruction ins;
        ins.op = Op::Input;
        ins.index = index;
        const Id id = push(ins);
        if (index < inputs_.size()) inputs_[index] = id;
        return id;
    }
    // `type` is the type of the result: the comparison in describeStages passes Bool. Leaving out
    // `b` makes a unary operation such as Abs or Saturate.
    Id op(Op op, Id a, Id b = shader::noValue, ValueType type = ValueType::Float) {
        Instruction ins;
        ins.op = op;
        ins.type = type;
        ins.args = {a, b, shader::noValue};
        return push(ins);
    }
    // Yields `a` where the condition holds and `b` elsewhere.
    Id select(Id condition, Id a, Id b) {
        Instruction ins;
        ins.op = Op::Select;
        ins.args = {condition, a, b};
        return push(ins);
    }
    // One Sample makes a four-channel texel and four Extracts take it apart, so a stage samples
    // its texture once however many channels or arguments use it.
    Color sample(int slot, Id u, Id v) {
        Instruction ins;
        ins.op = Op::Sample;
        ins.type = ValueType::Texel;
        ins.args = {u, v, shader::noValue};
        ins.index = static_cast<std::uint32_t>(slot);
        const Id texel = push(ins);
        Color out;
        for (std::uint32_t c = 0; c < 4; ++c) {
            Instruction e;
            e.op = Op::Extract;
            e.args = {texel, shader::noValue, shader::noValue};
            e.index = c;
            out[c] = push(e);
        }
        return out;
    }

private:
    Id push(const Instruction& ins) {
        code_.push_back(ins);
        return static_cast<Id>(code_.size() - 1);
    }
    std::vector<Instruction>& code_;
    // Only the first constantCount_ entries count. The rest are zero-filled and would pass for
    // 0.0f held by instruction 0.
    std::array<std::pair<std::uint32_t, Id>, 32> constants_{};
    std::size_t constantCount_ = 0;
    // Starts as noValue throughout, because 0 is the valid Id of the first instruction.
    std::array<Id, 64> inputs_ = filled();

    static std::array<Id, 64> filled() {
        std::array<Id, 64> a;
        a.fill(shader::noValue);
        return a;
    }
};

// The arguments a stage may read, as runTextureStages's Sources.
struct Sources {
    Color diffuse, current, texture, factor, specular, zero;
};

// The mask strips the complement and alpha-replicate bits, which argument() handles. A selector
// without a case reads zero. The reference points into `s`, so it is good only while `s` lives.
const Color& selectSource(const Sources& s, DWORD arg) {
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: return s.diffuse;
    case D3DTA_CURRENT: return s.current;
    case D3DTA_TEXTURE: return s.texture;
    case D3DTA_TFACTOR: return s.factor;
    case D3DTA_SPECULAR: return s.specular;
    default: return s.zero;
    }
}

// Replication picks the row first, then the complement applies to it: with both flags and an alpha
// of 0.25, each colour channel reads 0.75.
Id argument(StageCode& code, const Sources& s, DWORD arg, int channel) {
    const int row = (arg & D3DTA_ALPHAREPLICATE) ? 3 : channel;
    const Id in = selectSource(s, arg)[static_cast<std::size_t>(row)];
    return (arg & D3DTA_COMPLEMENT) ? code.op(Op::Sub, code.constant(1.0f), in) : in;
}

// The alpha a blending operation weights with, or noValue.
Id blendWeight(D3DTEXTUREOP op, const Sources& s) {
    // Has to cover each operation that applyOp weights. For the others applyOp ignores the weight,
    // so noValue never becomes an operand.
    switch (op) {
    case D3DTOP_BLENDDIFFUSEALPHA: return s.diffuse[3];
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDTEXTUREALPHAPM: return s.texture[3];
    case D3DTOP_BLENDFACTORALPHA: return s.factor[3];
    case D3DTOP_BLENDCURRENTALPHA: return s.current[3];
    default: return shader::noValue;
    }
}

// applyOp of texture_stages.cpp on one channel, saturated (NaN to 0, as there).
Id applyOp(StageCode& code, D3DTEXTUREOP op, Id a1, Id a2, Id weight) {
    // Only the local copy of the operation changes. Arguments of 0.5 and 0.5 then give 1.0 instead
    // of 0.25, a difference a comparison of pixels can see.
    if (mistranslate.load(std::memory_order_relaxed) && op == D3DTOP_MODULATE) op = D3DTOP_ADD;
    Id r;
    switch (op) {
    case D3DTOP_SELECTARG2: r = a2; break;
    case D3DTOP_MODULATE: r = code.op(Op::Mul, a1, a2); break;
    case D3DTOP_MODULATE2X: r = code.op(Op::Mul, code.op(Op::Mul, code.constant(2.0f), a1), a2); break;
    case D3DTOP_MODULATE4X: r = code.op(Op::Mul, code.op(Op::Mul, code.constant(4.0f), a1), a2); break;
    case D3DTOP_ADD: r = code.op(Op::Add, a1, a2); break;
    // In nested calls both operands are pushed before the outer operation, in whichever order the
    // compiler evaluates the arguments, so the Ids always point backwards.
    case D3DTOP_ADDSIGNED: r = code.op(Op::Sub, code.op(Op::Add, a1, a2), code.constant(0.5f)); break;
    case D3DTOP_ADDSIGNED2X:
        r = code.op(Op::Mul, code.constant(2.0f), code.op(Op::Sub, code.op(Op::Add, a1, a2), code.constant(0.5f)));
        break;
    case D3DTOP_SUBTRACT: r = code.op(Op::Sub, a1, a2); break;
    // a1 + a2 - a1 * a2: two halves give 0.75, and arguments within 0 to 1 never exceed 1.
    case D3DTOP_ADDSMOOTH: r = code.op(Op::Sub, code.op(Op::Add, a1, a2), code.op(Op::Mul, a1, a2)); break;
    // The weight belongs to the first argument: a1 = 1.0, a2 = 0.4 and a weight of 0.25 give 0.25
    // + 0.3 = 0.55.
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDCURRENTALPHA:
        r = code.op(Op::Add, code.op(Op::Mul, a1, weight),
                    code.op(Op::Mul, a2, code.op(Op::Sub, code.constant(1.0f), weight)));
        break;
    // The first argument is taken as already multiplied by the alpha, so only the second is
    // weighted.
    case D3DTOP_BLENDTEXTUREALPHAPM:
        r = code.op(Op::Add, a1, code.op(Op::Mul, a2, code.op(Op::Sub, code.constant(1.0f), weight)));
        break;
    // SELECTARG1 comes here, as does any operation without a case above.
    default: r = a1; break;
    }
    // The stages' clamp gives +0 where IR's may keep -0; no later operation
    // of the stages, the merger or the blend tells the two apart.
    return code.op(Op::Saturate, r);
}

}  // namespace

// Affects only programs described after the store; code already generated keeps its operations.
void mistranslateStagesForTesting(bool wrong) { mistranslate.store(wrong, std::memory_order_relaxed); }

// Returns false when the draw needs something this code does not express. By then `s` may hold
// part of a program and its inputs, while s.color is still what it was before, so the caller must
// not use `s` after a refusal.
bool describeStages(const DrawRecord& draw, RoutineState& s, std::string* why) {
    const PixelState& state = *draw.state;
    const detail::VaryingLayout& layout = draw.layout;
    s.code.clear();
    // No uniforms: the texture factor and the fog colour are written into the code as constants,
    // so a program fits only draws that share those values.
    s.uniformCount = 0;
    // Input register k holds varying k.
    s.inputs.assign(layout.varyings.size() * 4, InputSource{});
    // Each varying owns four registers whatever its size, so component 1 of varying 2 is register
    // 9. Registers of absent components keep the default InputSource.
    for (std::size_t k = 0; k < layout.varyings.size(); ++k)
        for (int c = 0; c < layout.varyings[k].components && c < 4; ++c) {
            InputSource& in = s.inputs[k * 4 + static_cast<std::size_t>(c)];
            in.plane = layout.offsets[k] + c;
            in.flat = layout.varyings[k].flat;
        }
    // Counts up to the first disabled stage, where the main loop stops too. The count only sizes
    // the reservation: two stages reserve 224 instructions, and a longer program would still grow
    // the vector.
    int enabled = 0;
    while (enabled < maxTextureStages && state.stages[static_cast<std::size_t>(enabled)].colorOp != D3DTOP_DISABLE)
        ++enabled;
    StageCode code(s.code, 64 + 80 * static_cast<std::size_t>(enabled));
    // Component c of varying k, or `fallback` where the varying has none.
    auto varying = [&](int k, int c, float fallback) -> Id {
        // The order of the tests matters: a layout index of -1 marks an absent varying and must be
        // caught before the cast and before varyings[k] is read.
        if (k < 0 || static_cast<std::size_t>(k) >= layout.varyings.size() || c >= layout.varyings[k].components)
            return code.constant(fallback);
        return code.input(static_cast<std::uint32_t>(k) * 4 + static_cast<std::uint32_t>(c));
    };
    auto constantColor = [&](float r, float g, float b, float a) {
        return Color{code.constant(r), code.constant(g), code.constant(b), code.constant(a)};
    };

    Sources src;
    src.zero = constantColor(0.0f, 0.0f, 0.0f, 0.0f);
    const std::uint32_t f = state.textureFactor;
    // The factor is packed as ARGB: 0x80FF0000 gives red 1, green and blue 0, and alpha 128/255.
    src.factor = constantColor(unormToFloat((f >> 16) & 0xffu, 8), unormToFloat((f >> 8) & 0xffu, 8),
                               unormToFloat(f & 0xffu, 8), unormToFloat(f >> 24, 8));
    if (layout.diffuse >= 0) {
        for (int c = 0; c < 4; ++c) src.diffuse[static_cast<std::size_t>(c)] = varying(layout.diffuse, c, 0.0f);
        // A colour of fewer components leaves rows the pixel stage does not write.
        if (layout.varyings[static_cast<std::size_t>(layout.diffuse)].components < 4)
            return decline(why, "a diffuse colour of fewer than four components");
    } else {
        // Without a diffuse varying the colour is opaque white, which leaves a modulated texture
        // unchanged.
        src.diffuse = constantColor(1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (layout.specular >= 0) {
        for (int c = 0; c < 4; ++c) src.specular[static_cast<std::size_t>(c)] = varying(layout.specular, c, 0.0f);
        if (layout.varyings[static_cast<std::size_t>(layout.specular)].components < 4)
            return decline(why, "a specular colour of fewer than four components");
    } else {
        src.specular = src.zero;
    }

    // The first stage has no predecessor, so its CURRENT argument reads the diffuse colour.
    Color current = src.diffuse;
    for (int st = 0; st < maxTextureStages; ++st) {
        const TextureStage& stage = state.stages[static_cast<std::size_t>(st)];
        if (stage.colorOp == D3DTOP_DISABLE) break;
        // A fresh copy for each stage, so that one stage's texel cannot reach the next.
        Sources sources = src;
        sources.current = current;
        sources.texture = src.zero;
        const bool textured = stageReadsTexture(stage);
        const SamplerBinding& binding = state.samplers[static_cast<std::size_t>(st)];
        // A stage that reads a texture with none bound sees opaque white, whereas one that reads
        // no texture keeps the zeros set above.
        if (textured && !binding.texture) {
            sources.texture = constantColor(1.0f, 1.0f, 1.0f, 1.0f);
        } else if (textured) {
            const int set = stage.texCoordIndex;
            const int setVarying =
                set >= 0 && set < maxTextureStages ? layout.texCoords[static_cast<std::size_t>(set)] : -1;
            Id u = varying(setVarying, 0, 0.0f), v = varying(setVarying, 1, 0.0f);
            if (setVarying >= 0 && layout.varyings[static_cast<std::size_t>(setVarying)].components < 2)
                return decline(why, "a coordinate set of one component");
            const int own = layout.stageCoords[static_cast<std::size_t>(st)];
            // Coordinates generated for the stage take precedence over the set it names, and only
            // they can be projected.
            if (own >= 0) {
                const int ownComponents = layout.varyings[static_cast<std::size_t>(own)].components;
                if (ownComponents < 2) return decline(why, "generated coordinates of one component");
                u = varying(own, 0, 0.0f);
                v = varying(own, 1, 0.0f);
                // `q` is the index of the dividing component; values outside 1 to 3 mean no
                // projection. With q = 3, (2, 1, 0, 4) samples at (0.5, 0.25).
                if (const int q = layout.stageProjection[static_cast<std::size_t>(st)]; q > 0 && q < 4) {
                    // Without this test varying() would supply its fallback of 0 as the divisor
                    // and no quotient would be finite.
                    if (q >= ownComponents) return decline(why, "a projection by a component not interpolated");
                    // Quotients that are not finite read (0, 0).
                    const Id divisor = varying(own, q, 0.0f);
                    const Id infinity = code.constant(std::numeric_limits<float>::infinity());
                    auto finite = [&](Id x) {
                        // False for both infinities and also for NaN, which fails every ordered
                        // comparison, so 1/0 and 0/0 both become 0. Each coordinate is tested on
                        // its own.
                        const Id ok = code.op(Op::Less, code.op(Op::Abs, x), infinity, ValueType::Bool);
                        return code.select(ok, x, code.constant(0.0f));
                    };
                    u = finite(code.op(Op::Div, u, divisor));
                    v = finite(code.op(Op::Div, v, divisor));
                }
            }
            sources.texture = code.sample(st, u, v);
        }
        Color result;
        // One weight serves all three colour channels; the alpha operation looks up its own, as it
        // may differ from the colour operation.
        const Id colorWeight = blendWeight(stage.colorOp, sources);
        for (int c = 0; c < 3; ++c)
            result[static_cast<std::size_t>(c)] =
                applyOp(code, stage.colorOp, argument(code, sources, stage.colorArg1, c),
                        argument(code, sources, stage.colorArg2, c), colorWeight);
        if (stage.alphaOp == D3DTOP_DISABLE) {
            // Alpha passes through with no clamp, so a first stage hands on the diffuse alpha just
            // as interpolated.
            result[3] = current[3];
        } else {
            // Channel 3 reads the alpha row with or without the replicate flag, so dropping it
            // changes no value; the complement flag stays in force.
            const DWORD plain = ~DWORD{D3DTA_ALPHAREPLICATE};
            result[3] =
                applyOp(code, stage.alphaOp, argument(code, sources, stage.alphaArg1 & plain, 3),
                        argument(code, sources, stage.alphaArg2 & plain, 3), blendWeight(stage.alphaOp, sources));
        }
        // Replaced only once all four channels are done, so the alpha operation still read the
        // previous stage's result.
        current = result;
    }
    // Comes after the last stage and before fog, so that fog covers the highlight too. Alpha is
    // left alone.
    if (state.specularEnable)
        for (std::size_t c = 0; c < 3; ++c)
            current[c] = code.op(Op::Saturate, code.op(Op::Add, current[c], src.specular[c]));
    if (state.fog.enable) {
        // The interpolated factor, clamped as applyFog does, blends the
        // colour towards the fog's; the pixel stage interpolates it even
        // where the layout marks it flat (points), so its register does too.
        if (state.fog.tableMode != D3DFOG_NONE || layout.fog < 0) return decline(why, "per-pixel fog");
        // Fog gets a register group of its own behind the varyings: with three varyings it starts
        // at register 12. Only its first component has a plane.
        const std::size_t reg = s.inputs.size();
        s.inputs.resize(reg + 4);
        for (std::size_t c = 1; c < 4; ++c) s.inputs[reg + c].fallback = c == 3 ? 1.0f : 0.0f;
        s.inputs[reg].plane = layout.offsets[static_cast<std::size_t>(layout.fog)];
        const Id factor = code.op(Op::Saturate, code.input(static_cast<std::uint32_t>(reg)));
        // A factor of 1 keeps the colour and 0 gives pure fog: factor 0.25, colour 0.8 and fog 0.4
        // make 0.2 + 0.3 = 0.5. Alpha is not fogged.
        const Id rest = code.op(Op::Sub, code.constant(1.0f), factor);
        const std::uint32_t fc = state.fog.color;
        const float fogColor[3] = {unormToFloat((fc >> 16) & 0xffu, 8), unormToFloat((fc >> 8) & 0xffu, 8),
                                   unormToFloat(fc & 0xffu, 8)};
        for (std::size_t c = 0; c < 3; ++c)
            current[c] = code.op(Op::Add, code.op(Op::Mul, factor, current[c]),
                                 code.op(Op::Mul, rest, code.constant(fogColor[c])));
    }
    // The Ids of the final r, g, b and a, set only on success; they index s.code.
    s.color.assign(current.begin(), current.end());
    return true;
}

}  // namespace platform::raster::jit
