// The capability record. Each group lists exactly the states, factors and
// limits the pipeline implements; a flag is added here when its feature is,
// never before.
#include "platform/d3d9/device_caps.h"

#include "platform/d3d9/device_state.h"
#include "platform/raster/raster.h"

#include <cstring>
#include <limits>

namespace platform::d3d9 {
namespace {

constexpr DWORD kAllComparisons = D3DPCMPCAPS_NEVER | D3DPCMPCAPS_LESS | D3DPCMPCAPS_EQUAL | D3DPCMPCAPS_LESSEQUAL |
                                  D3DPCMPCAPS_GREATER | D3DPCMPCAPS_NOTEQUAL | D3DPCMPCAPS_GREATEREQUAL |
                                  D3DPCMPCAPS_ALWAYS;

constexpr DWORD kBlendFactors = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR |
                                D3DPBLENDCAPS_INVSRCCOLOR | D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA |
                                D3DPBLENDCAPS_DESTALPHA | D3DPBLENDCAPS_INVDESTALPHA | D3DPBLENDCAPS_DESTCOLOR |
                                D3DPBLENDCAPS_INVDESTCOLOR | D3DPBLENDCAPS_SRCALPHASAT | D3DPBLENDCAPS_BLENDFACTOR;
// The two shorthands set both factors from the source side, so only a source
// factor may name them.
constexpr DWORD kSourceOnlyBlendFactors = D3DPBLENDCAPS_BOTHSRCALPHA | D3DPBLENDCAPS_BOTHINVSRCALPHA;

constexpr DWORD kStencilOps = D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_ZERO | D3DSTENCILCAPS_REPLACE |
                              D3DSTENCILCAPS_INCRSAT | D3DSTENCILCAPS_DECRSAT | D3DSTENCILCAPS_INVERT |
                              D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR | D3DSTENCILCAPS_TWOSIDED;

constexpr DWORD kTextureOps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                              D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X |
                              D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_ADDSIGNED | D3DTEXOPCAPS_ADDSIGNED2X |
                              D3DTEXOPCAPS_SUBTRACT | D3DTEXOPCAPS_ADDSMOOTH | D3DTEXOPCAPS_BLENDDIFFUSEALPHA |
                              D3DTEXOPCAPS_BLENDTEXTUREALPHA | D3DTEXOPCAPS_BLENDFACTORALPHA |
                              D3DTEXOPCAPS_BLENDTEXTUREALPHAPM | D3DTEXOPCAPS_BLENDCURRENTALPHA;

// The packed types vertex fetch converts; the 10-bit ones are not read.
constexpr DWORD kDeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N |
                             D3DDTCAPS_USHORT2N | D3DDTCAPS_USHORT4N | D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4;

constexpr DWORD kFilters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                           D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;

constexpr DWORD kMaxTextureSize = 4096;
constexpr DWORD kMaxTextureStages = 8;
constexpr DWORD kMaxTextureCoordinateSets = 8;
// Index and primitive limits sized for 32-bit index buffers of a million vertices.
constexpr DWORD kMaxVertexIndex = 0xFFFFF;

D3DCAPS9 makeCaps() {
    D3DCAPS9 caps;
    std::memset(&caps, 0, sizeof caps);

    // Dynamic textures are ordinary memory here. Mip levels are never
    // generated automatically, and there is no hardware cursor.
    caps.Caps2 = D3DCAPS2_DYNAMICTEXTURES;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    caps.CursorCaps = 0;

    // Vertices are transformed by the device itself, so hardware vertex
    // processing is genuine; a pure device (no state reads) is not offered.
    caps.DevCaps = D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY |
                   D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                   D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 |
                   D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    caps.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET;

    caps.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                             D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP;
    // Scissor and depth bias; vertex fog by depth or range, per-pixel fog by depth or w.
    caps.RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_DEPTHBIAS |
                      D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                      D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG;
    caps.ZCmpCaps = kAllComparisons;
    caps.AlphaCmpCaps = kAllComparisons;
    caps.SrcBlendCaps = kBlendFactors | kSourceOnlyBlendFactors;
    caps.DestBlendCaps = kBlendFactors;
    caps.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                     D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
    caps.StencilCaps = kStencilOps;  // D24S8 is offered, so its stencil works

    // Any size up to the maximum, power of two or not, with full mip chains.
    // Projected coordinates are divided per pixel by the fixed-function stages.
    caps.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP |
                       D3DPTEXTURECAPS_PROJECTED | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPCUBEMAP |
                       D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPVOLUMEMAP;
    caps.TextureFilterCaps = kFilters;
    caps.CubeTextureFilterCaps = kFilters;
    caps.VolumeTextureFilterCaps = kFilters;
    caps.MaxVolumeExtent = 256;
    caps.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                              D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    caps.VolumeTextureAddressCaps = caps.TextureAddressCaps;
    caps.MaxTextureWidth = kMaxTextureSize;
    caps.MaxTextureHeight = kMaxTextureSize;
    caps.MaxTextureRepeat = 8192;
    caps.MaxTextureAspectRatio = kMaxTextureSize;
    caps.MaxAnisotropy = 1;
    caps.MaxVertexW = 1e10f;

    caps.FVFCaps = (kMaxTextureCoordinateSets & D3DFVFCAPS_TEXCOORDCOUNTMASK) | D3DFVFCAPS_PSIZE;
    caps.TextureOpCaps = kTextureOps;
    caps.MaxTextureBlendStages = kMaxTextureStages;
    caps.MaxSimultaneousTextures = kMaxTextureStages;

    // Lights of every type with material sources and a local viewer, and
    // generated coordinates except sphere maps. No clip planes or vertex
    // blending.
    caps.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                                D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    caps.MaxActiveLights = kMaxActiveLights;
    // Points up to the engine's largest, sized per vertex and as sprites;
    // lines are textured, depth tested, blended, alpha tested and fogged as
    // triangles are (no smoothing).
    caps.MaxPointSize = raster::maxPointSize;
    caps.LineCaps =
        D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
    caps.MaxPrimitiveCount = kMaxVertexIndex;
    caps.MaxVertexIndex = kMaxVertexIndex;
    caps.MaxStreams = kStreamCount;
    caps.MaxStreamStride = 255;

    caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    caps.MaxVertexShaderConst = 256;
    caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    // Shaders compute in single-precision floats throughout.
    caps.PixelShader1xMaxValue = std::numeric_limits<float>::max();
    caps.VS20Caps.Caps = 0;
    caps.VS20Caps.DynamicFlowControlDepth = D3DVS20_MIN_DYNAMICFLOWCONTROLDEPTH;
    caps.VS20Caps.NumTemps = D3DVS20_MIN_NUMTEMPS;
    caps.VS20Caps.StaticFlowControlDepth = D3DVS20_MIN_STATICFLOWCONTROLDEPTH;
    caps.PS20Caps.Caps = 0;
    caps.PS20Caps.DynamicFlowControlDepth = D3DPS20_MIN_DYNAMICFLOWCONTROLDEPTH;
    caps.PS20Caps.NumTemps = D3DPS20_MIN_NUMTEMPS;
    caps.PS20Caps.StaticFlowControlDepth = D3DPS20_MIN_STATICFLOWCONTROLDEPTH;
    caps.PS20Caps.NumInstructionSlots = D3DPS20_MIN_NUMINSTRUCTIONSLOTS;
    caps.MaxVShaderInstructionsExecuted = 65535;
    caps.MaxPShaderInstructionsExecuted = D3DPS20_MIN_NUMINSTRUCTIONSLOTS;
    caps.NumSimultaneousRTs = 1;
    caps.DeclTypes = kDeclTypes;

    caps.AdapterOrdinalInGroup = 0;
    caps.NumberOfAdaptersInGroup = 1;
    return caps;
}

}  // namespace

bool isAvailableDeviceType(D3DDEVTYPE type) { return type == D3DDEVTYPE_HAL || type == D3DDEVTYPE_REF; }

D3DCAPS9 deviceCaps(D3DDEVTYPE type, UINT adapter) {
    static const D3DCAPS9 shared = makeCaps();
    D3DCAPS9 caps = shared;
    caps.DeviceType = type;
    caps.AdapterOrdinal = adapter;
    caps.MasterAdapterOrdinal = adapter;
    return caps;
}

}  // namespace platform::d3d9
