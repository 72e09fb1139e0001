// The state a device draws with and a state block stores: render, texture
// stage and sampler states, textures, transforms, viewport, scissor
// rectangle, material, vertex streams and format, shaders and their constants. Also the tables that say
// which states exist, their defaults, the values each accepts and which
// states the pixel and vertex state blocks take.
#pragma once

#include <d3d9.h>

#include <array>
#include <bitset>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/d3d9/buffer.h"
#include "platform/d3d9/device_object.h"
#include "platform/d3d9/program_shaders.h"
#include "platform/d3d9/texture.h"
#include "platform/d3d9/vertex_declaration.h"
#include "platform/shader/shader_executor.h"

namespace platform::d3d9 {

inline constexpr int kRenderStateSlots = 256;
inline constexpr int kStageCount = 8;
inline constexpr int kStageStateSlots = 33;  // up to D3DTSS_CONSTANT
inline constexpr int kSamplerCount = 16;
inline constexpr int kSamplerStateSlots = 14;  // up to D3DSAMP_DMAPOFFSET
inline constexpr int kStreamCount = 4;
inline constexpr int kWorldMatrices = 256;
// View, projection, eight texture transforms, then the world matrices.
inline constexpr int kTransformSlots = 10 + kWorldMatrices;
inline constexpr int kVertexFloatRegisters = 256;
inline constexpr int kPixelFloatRegisters = 224;
inline constexpr int kIntegerRegisters = 16;
inline constexpr int kBooleanRegisters = 16;

struct StreamBinding {
    Bound<VertexBuffer> buffer;
    UINT offset = 0;
    UINT stride = 0;
};

// Shader objects come from the effect framework. Like every bound object,
// the binding holds the device's kind of reference (it keeps the object, not
// the object's device, alive); `object` is the interface Get hands back. The
// executable is kept at hand for draws.
template <typename Shader>
struct ShaderBinding {
    Shader* object = nullptr;
    Bound<ProgramShaderObject> hold;
    std::shared_ptr<const shader::Executable> executable;
};

template <int Registers>
struct ShaderConstants {
    std::array<float, Registers * 4> floats{};
    std::array<int, kIntegerRegisters * 4> integers{};
    std::array<BOOL, kBooleanRegisters> booleans{};
};

// A light the program has set, and whether it is enabled.
struct LightSlot {
    D3DLIGHT9 light{};
    bool enabled = false;
};

struct DeviceState {
    std::array<DWORD, kRenderStateSlots> renderStates{};
    std::array<std::array<DWORD, kStageStateSlots>, kStageCount> stageStates{};
    std::array<std::array<DWORD, kSamplerStateSlots>, kSamplerCount> samplerStates{};
    std::array<Bound<SampledTexture>, kSamplerCount> textures;
    std::array<D3DMATRIX, kTransformSlots> transforms{};
    D3DVIEWPORT9 viewport{};
    RECT scissorRect{};
    D3DMATERIAL9 material{};
    std::map<DWORD, LightSlot> lights;
    std::array<StreamBinding, kStreamCount> streams;
    Bound<IndexBuffer> indices;
    // The vertex format: an FVF code, or a declaration (then fvf is 0).
    DWORD fvf = 0;
    Bound<VertexDeclaration> declaration;
    ShaderBinding<IDirect3DVertexShader9> vertexShader;
    ShaderBinding<IDirect3DPixelShader9> pixelShader;
    ShaderConstants<kVertexFloatRegisters> vertexConstants;
    ShaderConstants<kPixelFloatRegisters> pixelConstants;
};

// Which parts of a DeviceState a state block holds.
struct StateMask {
    std::bitset<kRenderStateSlots> renderStates;
    std::array<std::bitset<kStageStateSlots>, kStageCount> stageStates;
    std::array<std::bitset<kSamplerStateSlots>, kSamplerCount> samplerStates;
    std::bitset<kSamplerCount> textures;
    std::bitset<kTransformSlots> transforms;
    bool viewport = false;
    bool scissorRect = false;
    bool material = false;
    bool allLights = false;  // every light, as the typed blocks take them
    std::set<DWORD> lights;  // the lights a recorded block set or enabled
    std::bitset<kStreamCount> streams;
    bool indices = false;
    bool vertexFormat = false;
    bool vertexShader = false;
    bool pixelShader = false;
    std::bitset<kVertexFloatRegisters> vertexFloats;
    std::bitset<kIntegerRegisters> vertexIntegers;
    std::bitset<kBooleanRegisters> vertexBooleans;
    std::bitset<kPixelFloatRegisters> pixelFloats;
    std::bitset<kIntegerRegisters> pixelIntegers;
    std::bitset<kBooleanRegisters> pixelBooleans;
};

// The platform's defaults. ZENABLE is TRUE only for a device with an
// automatic depth buffer; the viewport and the scissor rectangle cover the
// render target.
void setDefaultState(DeviceState& state, bool autoDepthStencil, UINT targetWidth, UINT targetHeight);

// What CreateStateBlock takes for each block type; an empty mask for a type
// that does not exist.
StateMask maskOfBlockType(D3DSTATEBLOCKTYPE type);

// Copies the masked parts of `from` into `to`.
void copyMasked(const DeviceState& from, DeviceState& to, const StateMask& mask);

// Checks of a state and the value given to it: an empty string when both are
// acceptable, else what is wrong.
std::string checkRenderState(D3DRENDERSTATETYPE state, DWORD value);
std::string checkStageState(D3DTEXTURESTAGESTATETYPE type, DWORD value);
std::string checkSamplerState(D3DSAMPLERSTATETYPE type, DWORD value);
// Whether the state exists (for Get calls).
bool isRenderState(D3DRENDERSTATETYPE state);
bool isStageState(D3DTEXTURESTAGESTATETYPE type);
bool isSamplerState(D3DSAMPLERSTATETYPE type);

// The name of a state the device takes but does not honour, when `value`
// asks for more than its default; null otherwise.
const char* unhonouredRenderState(D3DRENDERSTATETYPE state, DWORD value);
const char* unhonouredStageState(D3DTEXTURESTAGESTATETYPE type, DWORD value);

// The light LightEnable makes of an index no SetLight gave: white,
// directional, shining along +z.
D3DLIGHT9 defaultLight();
// What is wrong with a light SetLight is given, or an empty string.
std::string checkLight(const D3DLIGHT9& light);

// The slot of a transform in DeviceState::transforms, or -1.
int transformSlot(D3DTRANSFORMSTATETYPE type);

}  // namespace platform::d3d9
