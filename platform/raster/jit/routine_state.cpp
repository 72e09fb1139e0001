// What a pixel routine covers: a draw's state is taken apart into the
// decisions the code generator makes, or declined with the first thing the
// generator does not cover. Declining is by state (operations, sampler
// modes, formats, tests), never by what a program computes.
#include "platform/raster/jit/routine_state.h"

#include "platform/raster/internal/sampling.h"

#include <algorithm>
#include <cstring>

namespace platform::raster::jit {
namespace {

using shader::Op;
using shader::ValueType;

// Returns false in every case, so a check can refuse a draw in one statement with `return
// decline(...)`. A caller that wants no reason passes null.
bool decline(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return false;
}

// Colour pixels of one to four bytes, channels up to 16 bits: the targets the merge code covers.
bool coveredTarget(const PixelLayout& layout) {
    // Luminance is refused for a target, while wordTexels lets it through for a texture, because a
    // slot records a luminance flag and the target's part of RoutineState has none.
    if (layout.bytes < 1 || layout.bytes > 4 || layout.luminance) return false;
    for (const ChannelField& f : {layout.red, layout.green, layout.blue, layout.alpha})
        if (f.bits > 16) return false;
    return true;
}

// Texels of one to four bytes, channels up to 16 bits: read as one word each.
bool wordTexels(const PixelLayout& layout) {
    if (layout.bytes < 1 || layout.bytes > 4) return false;
    for (const ChannelField& f : {layout.red, layout.green, layout.blue, layout.alpha})
        if (f.bits > 16) return false;
    return true;
}

// Shift and width are compared for absent channels too, so two layouts match only when each field
// is equal, not merely when they decode alike.
bool sameLayout(const PixelLayout& a, const PixelLayout& b) {
    auto same = [](ChannelField x, ChannelField y) { return x.shift == y.shift && x.bits == y.bits; };
    return a.bytes == b.bytes && a.luminance == b.luminance && same(a.red, b.red) && same(a.green, b.green) &&
           same(a.blue, b.blue) && same(a.alpha, b.alpha);
}

// Border is the one mode refused: SlotState has no field for a border colour, so the generator
// could not be told what to return outside the texture.
bool knownAddress(D3DTEXTUREADDRESS mode) { return mode != D3DTADDRESS_BORDER; }

// Every program here has passed the verifier (an Executable is only built
// from one), so operands are earlier values of sound types; what is left to
// decide is whether the generator emits the operation at all.
bool coveredOperation(const shader::Instruction& ins, std::string* why) {
    // There is no default case, so an operation added to Op falls through to the final decline
    // until it is listed here. List it only once the generator emits it, since a true here lets
    // the draw through to the builder.
    switch (ins.op) {
    case Op::TextureRead: return decline(why, "a cube, volume, biased or gradient texture read");
    case Op::Const:
    case Op::Input:
    case Op::Uniform:
    case Op::Sample:
    case Op::SampleLod:
    case Op::Extract:
    case Op::Kill:
    case Op::Select:
    case Op::Convert:
    case Op::And:
    case Op::Or:
    case Op::Not:
    case Op::Neg:
    case Op::Abs:
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::Mod:
    case Op::Min:
    case Op::Max:
    case Op::Pow:
    case Op::Atan2:
    case Op::Less:
    case Op::LessEqual:
    case Op::Greater:
    case Op::GreaterEqual:
    case Op::Equal:
    case Op::NotEqual:
    case Op::Floor:
    case Op::Ceil:
    case Op::Frac:
    case Op::Sqrt:
    case Op::Rsqrt:
    case Op::Exp:
    case Op::Exp2:
    case Op::Log:
    case Op::Log2:
    case Op::Sin:
    case Op::Cos:
    case Op::Saturate:
    case Op::Tan:
    case Op::Asin:
    case Op::Acos:
    case Op::Atan:
    case Op::Sinh:
    case Op::Cosh:
    case Op::Tanh:
    case Op::Round:
    case Op::Ddx:
    case Op::Ddy: return true;
    }
    return decline(why, "an unknown operation");
}

template <typename T>
void put(std::string& key, const T& value) {
    // Values go into the key as raw bytes, which is sound only for trivially copyable types. A
    // struct with padding should be put member by member, as putField does, because padding bytes
    // may differ between equal values and would split one routine into two keys.
    static_assert(std::is_trivially_copyable_v<T>);
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    key.append(bytes, sizeof(T));
}

void putField(std::string& key, ChannelField f) {
    put(key, f.shift);
    put(key, f.bits);
}

bool describeProgram(const DrawRecord& draw, const shader::Executable& executable, RoutineState& s, std::string* why);
bool describeRest(const DrawRecord& draw, const PixelLayout& targetLayout, RoutineState& s, RoutineState& out,
                  std::string* why);

}  // namespace

// Works on a local state in two steps: describeStages or describeProgram supplies the code and
// what it reads, then describeRest checks that code and adds samplers, target and tests. `out` is
// assigned only as the last act of describeRest, so a declined draw leaves the caller's state as
// it was.
bool describeDraw(const DrawRecord& draw, RoutineState& out, std::string* why) {
    const PixelState& state = *draw.state;
    // Null means the draw has no pixel program, and its code then comes from the texture stages
    // through describeStages.
    const shader::Executable* executable = state.pixelProgram.get();
    if (!state.colorTarget) return decline(why, "no colour target");
    // Of fog, only the stages' per-vertex factor is translated: per-pixel
    // fog reads the pixel's depth or w, which routine code cannot. The
    // stages' other declines (varyings narrower than they read) are
    // describeStages's.
    if (state.fog.enable && (executable || state.fog.tableMode != D3DFOG_NONE))
        return decline(why, executable ? "fog after a pixel program" : "per-pixel fog");
    const PixelLayout* target = findPixelLayout(state.colorTarget->format);
    if (!target || !coveredTarget(*target)) return decline(why, "a target format of luminance or wide channels");
    RoutineState s;
    if (!executable) {
        if (!describeStages(draw, s, why)) return false;
    } else if (!describeProgram(draw, *executable, s, why)) {
        return false;
    }
    // Must come after the branch above: describeRest walks s.code and checks indices against
    // s.inputs and s.color, which are empty until then.
    return describeRest(draw, *target, s, out, why);
}

namespace {

// Translates a draw with a pixel program: copies the code, maps each input component to its plane,
// and picks out the colour output. It does not judge the operations; describeRest does that for
// both kinds of draw.
bool describeProgram(const DrawRecord& draw, const shader::Executable& executable, RoutineState& s, std::string* why) {
    const shader::Program& program = executable.program();
    if (program.kind != shader::ProgramKind::Pixel) return decline(why, "not a pixel program");
    s.code = program.code;
    // Only the number of uniforms is kept. Their values are handed to the routine at each call, so
    // draws that differ only in uniform values can share one.
    s.uniformCount = static_cast<int>(draw.uniforms.size());
    // Inputs as the pixel stage fills them: (0, 0, 0, 1) where no varying
    // feeds a component, later program inputs overriding earlier ones.
    s.inputs.resize(static_cast<std::size_t>(program.inputRegisterCount) * 4);
    // Four entries a register, so i % 4 == 3 is the w component. Register 2's y is entry 9 and
    // falls back to 0, its w is entry 11 and falls back to 1.
    for (std::size_t i = 0; i < s.inputs.size(); ++i) s.inputs[i].fallback = i % 4 == 3 ? 1.0f : 0.0f;
    for (const DrawRecord::ProgramInput& in : draw.programInputs) {
        const auto k = static_cast<std::size_t>(in.varying);
        const detail::Varying& varying = draw.layout.varyings[k];
        // A varying narrower than four components leaves the rest of the register alone. With two
        // components feeding register 1, entries 4 and 5 get planes while 6 and 7 keep what they
        // had: the fallbacks 0 and 1, or the planes of an earlier input to that register.
        for (int c = 0; c < varying.components && c < 4; ++c) {
            InputSource& source = s.inputs[static_cast<std::size_t>(in.reg) * 4 + static_cast<std::size_t>(c)];
            source.plane = draw.layout.offsets[k] + c;
            source.flat = varying.flat;
        }
    }
    // Outputs other than COLOR 0 are ignored. A program that writes none leaves s.color empty,
    // which describeRest accepts, and components past the fourth are dropped.
    for (const shader::OutputBinding& o : program.outputs)
        if (o.semantic == shader::Semantic{"COLOR", 0}) {
            s.color.assign(o.values.begin(), o.values.begin() + std::min<std::size_t>(4, o.values.size()));
        }
    return true;
}

// The samplers the code reads, the colour output, the target and the tests.
bool describeRest(const DrawRecord& draw, const PixelLayout& targetLayout, RoutineState& s, RoutineState& out,
                  std::string* why) {
    const PixelState& state = *draw.state;
    const PixelLayout* target = &targetLayout;
    // One pass over the code finds which samplers matter: a slot no instruction reads keeps its
    // defaults, so what is bound there neither declines the draw nor changes the key.
    for (std::size_t n = 0; n < s.code.size(); ++n) {
        const shader::Instruction& ins = s.code[n];
        if (!coveredOperation(ins, why)) {
            if (why && why->empty()) *why = "an operation the generator does not emit";
            return false;
        }
        if (ins.op == Op::Input && ins.index >= s.inputs.size()) return decline(why, "an input out of range");
        if (ins.op == Op::Uniform && ins.index >= draw.uniforms.size()) return decline(why, "a uniform out of range");
        if (ins.op == Op::Sample || ins.op == Op::SampleLod) {
            if (ins.index >= static_cast<std::uint32_t>(maxSamplers))
                return decline(why, "a sampler slot out of range");
            SlotState& slot = s.slots[ins.index];
            // The first read of a slot fills it in and a decline ends the whole pass, so later
            // reads of the same slot have nothing left to check.
            if (slot.used) continue;
            slot.used = true;
            const SamplerBinding& binding = state.samplers[ins.index];
            // Cube and volume textures are read by the engine's own route, whatever the read.
            if (binding.texture && binding.texture->kind != TextureKind::Flat)
                return decline(why, "a cube or volume texture");
            std::array<sampling::LevelView, sampling::maxLevels> views;
            const int levels = binding.texture ? sampling::viewLevels(*binding.texture, views) : 0;
            // The slot stays used but not bound, and its sampler settings are left at their
            // defaults, since they cannot affect a constant result.
            if (levels == 0) continue;  // reads (0, 0, 0, 1)
            const SamplerState& ss = binding.state;
            // The filter must not depend on the level of detail; the level may,
            // by a point or linear mip filter over levels of one format.
            const int firstLevel = std::clamp(ss.maxMipLevel, 0, levels - 1);
            // Whether magnification or minification applies is decided by the level of detail, so
            // one linear flag can serve the slot only when both filters agree on it.
            if (sampling::isLinear(ss.magFilter) != sampling::isLinear(ss.minFilter))
                return decline(why, "a sampler whose filter depends on the level of detail");
            // Choosing a level is pointless when only one can be reached. With 5 levels and a
            // maxMipLevel of 7, firstLevel clamps to 4, which is the last, so the slot counts as
            // not mipmapped whatever its mip filter.
            const bool mipmapped = ss.mipFilter != D3DTEXF_NONE && firstLevel != levels - 1;
            if (mipmapped && ss.mipFilter != D3DTEXF_POINT && ss.mipFilter != D3DTEXF_LINEAR)
                return decline(why, "a mip filter other than point or linear");
            if (!knownAddress(ss.addressU) || !knownAddress(ss.addressV)) return decline(why, "border addressing");
            // Planned at a level of detail of 0. The chosen level supplies the texel layout, and
            // for a mipmapped slot the loop below proves that the other reachable levels share it.
            const sampling::LanePlan plan = sampling::planLane(ss, levels, 0.0f);
            const PixelLayout& layout = *views[static_cast<std::size_t>(plan.level)].layout;
            if (!wordTexels(layout)) return decline(why, "a texture format other than four-byte texels");
            if (mipmapped) {
                // Levels before firstLevel are not compared, because the slot's clamp keeps them
                // from being read.
                for (int k = firstLevel; k < levels; ++k)
                    if (!sameLayout(*views[static_cast<std::size_t>(k)].layout, layout))
                        return decline(why, "mip levels of different formats");
                // Set only for a mipmapped slot. Otherwise the defaults stay, so samplers that
                // differ only in a bias with no effect still give the same key.
                slot.mipFilter = ss.mipFilter;
                slot.firstLevel = firstLevel;
                slot.lastLevel = levels - 1;
                slot.lodBias = ss.mipLodBias;
            }
            slot.bound = true;
            slot.linear = plan.linear;
            slot.addressU = ss.addressU;
            slot.addressV = ss.addressV;
            slot.red = layout.red;
            slot.green = layout.green;
            slot.blue = layout.blue;
            slot.alpha = layout.alpha;
            slot.luminance = layout.luminance;
            slot.bytes = layout.bytes;
        }
    }
    // A colour entry is the index of the instruction that computes it, hence the bound on the
    // code's size. A Texel value is a whole texture read, from which a component must first be
    // extracted.
    for (std::uint32_t v : s.color)
        if (v >= s.code.size() || s.code[v].type == ValueType::Texel)
            return decline(why, "a colour output that is not a scalar value");

    s.targetRed = target->red;
    s.targetGreen = target->green;
    s.targetBlue = target->blue;
    s.targetAlpha = target->alpha;
    // Collects the bits that belong to some channel; what remains of the pixel is padding.
    // Channels of 5 bits at shifts 10, 5 and 0 in a two-byte pixel give used 0x7fff and padding
    // 0x8000. The 16-bit limit in coveredTarget keeps the shift by f.bits in range.
    std::uint32_t used = 0;
    for (const ChannelField& f : {target->red, target->green, target->blue, target->alpha})
        if (f.bits) used |= ((1u << f.bits) - 1u) << f.shift;
    s.targetBytes = target->bytes;
    // Four bytes are a case of their own because shifting a 32-bit one by 32 is undefined. For
    // three bytes the shift gives 0xffffff.
    s.targetPadding = (target->bytes == 4 ? 0xffffffffu : ((1u << (8 * target->bytes)) - 1u)) & ~used;
    s.alphaTest = state.alphaTestEnable;
    s.alphaFunc = state.alphaFunc;
    s.blend = state.alphaBlendEnable;
    s.srcBlend = state.srcBlend;
    s.destBlend = state.destBlend;
    s.blendOp = state.blendOp;
    s.writeMask = state.colorWriteEnable & 0xfu;
    // The depth target is looked at only under this flag. Without it the depth and stencil fields
    // keep their defaults, so the key does not depend on them.
    if (draw.depthTest) {
        s.depthTest = true;
        s.depth = detail::depthLayoutOf(state.depthTarget->format);
        if (s.depth.bytes != 2 && s.depth.bytes != 4) return decline(why, "a depth format of other sizes");
        s.zFunc = state.zFunc;
        s.zWrite = state.zWriteEnable;
        s.zEnable = state.zEnable;
        if (draw.stencilTest) {
            // Reference and masks are cut to the bits the format stores: 8 stencil bits give a
            // maximum of 255, and a format with none gives 0, which clears all three.
            const std::uint32_t stencilMax = (1u << s.depth.stencilBits) - 1u;
            s.stencilTest = true;
            s.twoSidedStencil = state.twoSidedStencil;
            s.stencil = state.stencil;
            // With one-sided stencil the second face is reset to its defaults, so a leftover
            // setting that has no effect cannot split the key.
            s.stencilCcw = state.twoSidedStencil ? state.stencilCcw : StencilFace{};
            s.stencilRef = state.stencilRef & stencilMax;
            s.stencilReadMask = state.stencilMask & stencilMax;
            s.stencilWriteMask = state.stencilWriteMask & stencilMax;
        }
    }
    out = std::move(s);
    return true;
}

}  // namespace

// Writes the fields in a fixed order with no separators. A field added to RoutineState that
// changes the generated code must be put here as well, or draws needing different code would share
// a routine. The bytes are in the host's own layout, so a key has meaning only within builds that
// agree on it.
std::string keyOf(const RoutineState& s) {
    std::string key;
    // Enough for all of it, so that the key is one allocation a draw.
    key.reserve(256 + s.code.size() * 32 + s.inputs.size() * 12 + s.color.size() * 4 + s.slots.size() * 64);
    // The count goes ahead of the elements, as for the inputs and colours below, so that bytes of
    // one list cannot be taken for the start of the next and two different states cannot run
    // together into equal keys.
    put(key, s.code.size());
    for (const shader::Instruction& ins : s.code) {
        put(key, ins.op);
        put(key, ins.type);
        put(key, ins.args);
        put(key, ins.index);
        // Constants belong to the code, unlike uniforms, so a different constant means a different
        // key. They are compared by their bits: 0.0 and -0.0 are distinct.
        put(key, ins.constFloat);
        put(key, ins.constInt);
        put(key, ins.constBool);
    }
    put(key, s.inputs.size());
    for (const InputSource& in : s.inputs) {
        put(key, in.plane);
        put(key, in.flat);
        put(key, in.fallback);
    }
    put(key, s.uniformCount);
    put(key, s.color.size());
    for (std::uint32_t v : s.color) put(key, v);
    // The array has a fixed length, so it needs no count. Unused slots are written too, which
    // keeps each slot at its own place: a texture read through slot 0 and the same one through
    // slot 1 give different keys.
    for (const SlotState& slot : s.slots) {
        put(key, slot.used);
        put(key, slot.bound);
        put(key, slot.linear);
        put(key, slot.addressU);
        put(key, slot.addressV);
        for (ChannelField f : {slot.red, slot.green, slot.blue, slot.alpha}) putField(key, f);
        put(key, slot.luminance);
        put(key, slot.bytes);
        put(key, slot.mipFilter);
        put(key, slot.firstLevel);
        put(key, slot.lastLevel);
        put(key, slot.lodBias);
    }
    for (ChannelField f : {s.targetRed, s.targetGreen, s.targetBlue, s.targetAlpha}) putField(key, f);
    put(key, s.targetPadding);
    put(key, s.targetBytes);
    put(key, s.alphaTest);
    put(key, s.alphaFunc);
    put(key, s.blend);
    put(key, s.srcBlend);
    put(key, s.destBlend);
    put(key, s.blendOp);
    put(key, s.writeMask);
    put(key, s.depthTest);
    // The depth layout is put member by member for the sake of padding; its stencilBits follow
    // further down.
    put(key, s.depth.bytes);
    put(key, s.depth.depthBits);
    put(key, s.depth.depthShift);
    put(key, s.depth.isFloat);
    put(key, s.zFunc);
    put(key, s.zWrite);
    put(key, s.zEnable);
    put(key, s.depth.stencilBits);
    put(key, s.stencilTest);
    put(key, s.twoSidedStencil);
    for (const StencilFace& f : {s.stencil, s.stencilCcw}) {
        put(key, f.func);
        put(key, f.fail);
        put(key, f.zFail);
        put(key, f.pass);
    }
    // The reference and masks are part of the key, so draws that differ only in the stencil
    // reference get separate routines. They were cut to the stencil bits beforehand, so
    // differences above those bits do not count.
    put(key, s.stencilRef);
    put(key, s.stencilReadMask);
    put(key, s.stencilWriteMask);
    return key;
}

}  // namespace platform::raster::jit
