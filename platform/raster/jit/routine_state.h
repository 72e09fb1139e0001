// The part of a draw's state a pixel routine is made from, and nothing else:
// the builder reads only this, and the cache key is its serialisation, so
// two draws share a routine exactly when they would get the same code.
// Internal to platform/raster/jit.
#pragma once

#include "platform/raster/jit/pixel_routines.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace llvm {
class LLVMContext;
class Module;
}  // namespace llvm

namespace platform::raster::jit {

// Where one input component (register * 4 + component) comes from.
struct InputSource {
    int plane = -1;  // first float of its varying plane (3 floats a plane); -1: the default below
    bool flat = false;
    float fallback = 0.0f;
};

struct SlotState {
    bool used = false;
    bool bound = false;  // false: reads (0, 0, 0, 1)
    bool linear = false;
    D3DTEXTUREADDRESS addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP;
    ChannelField red, green, blue, alpha;
    bool luminance = false;
    int bytes = 4;  // of a texel
    // A level chosen per quad from its level of detail: the mip filter
    // (point or linear), the levels it clamps to and the bias.
    D3DTEXTUREFILTERTYPE mipFilter = D3DTEXF_NONE;
    int firstLevel = 0, lastLevel = 0;
    float lodBias = 0.0f;
};

struct RoutineState {
    std::vector<shader::Instruction> code;
    std::vector<InputSource> inputs;
    int uniformCount = 0;
    std::vector<std::uint32_t> color;  // value of each COLOR0 component written
    std::array<SlotState, maxSamplers> slots{};
    ChannelField targetRed, targetGreen, targetBlue, targetAlpha;
    std::uint32_t targetPadding = 0;  // bits of no channel, written as ones
    int targetBytes = 4;
    bool alphaTest = false;
    D3DCMPFUNC alphaFunc = D3DCMP_ALWAYS;
    bool blend = false;
    D3DBLEND srcBlend = D3DBLEND_ONE, destBlend = D3DBLEND_ZERO;
    D3DBLENDOP blendOp = D3DBLENDOP_ADD;
    std::uint32_t writeMask = 0xf;
    bool depthTest = false;
    detail::DepthLayout depth;
    D3DCMPFUNC zFunc = D3DCMP_ALWAYS;
    bool zWrite = false;
    bool zEnable = false;  // with a stencil test, the depth test may be off
    bool stencilTest = false;
    bool twoSidedStencil = false;
    StencilFace stencil, stencilCcw;
    std::uint32_t stencilRef = 0, stencilReadMask = 0, stencilWriteMask = 0;  // within the stencil bits
};

// The routine state of a draw, or false with the reason the builder declines it.
bool describeDraw(const DrawRecord& draw, RoutineState& state, std::string* why);
std::string keyOf(const RoutineState& state);
// The routine's code as function `name`; false with a reason when it cannot be made.
// `avx2`: the host has AVX2 (texel windows are permuted with it); `avx512`:
// it has AVX-512 too (both rows' windows are permuted in one step).
bool generateRoutine(const RoutineState& state, llvm::Module& module, const std::string& name, bool avx2, bool avx512,
                     std::string* why);

}  // namespace platform::raster::jit
