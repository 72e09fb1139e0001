// Scenes, clears and draws: the device state turned into the engine's
// VertexState and PixelState. The engine itself orders queued work when an
// image is drawn into and sampled by different draws.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/d3d9/call_report.h"
#include "platform/d3d9/device.h"
#include "platform/kernel/call_boundary.h"

namespace platform::d3d9 {
namespace {

// Draw calls pass through checkDraw, which wants an open scene, a known primitive type and a
// bounded count. The caller then describes its vertices, either through boundStreams or straight
// from user memory, and submitDraw gathers the vertex side of the device state, takes the pixel
// side from pixelState and hands both to the engine. Clear takes a shorter path: it checks its own
// arguments, needs no open scene and goes to the engine directly. All of them read the current
// state through state_, so a draw uses whatever was set before it. The two draws from user memory
// also change that state, because they unset the bindings they replace.
constexpr UINT kMaxPrimitives = 0xFFFFF;  // the caps' MaxPrimitiveCount

std::string number(UINT value) { return std::to_string(value); }

// Vertices a primitive count takes, or 0 for a type that does not exist.
std::size_t verticesOf(D3DPRIMITIVETYPE type, UINT count) {
    // Widened before the arithmetic. With counts limited by checkDraw the largest result is 3 *
    // 1048575 = 3145725.
    const std::size_t n = count;
    switch (type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return 2 * n;
    case D3DPT_LINESTRIP: return n + 1;
    case D3DPT_TRIANGLELIST: return 3 * n;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n + 2;
    default: return 0;
    }
}

// Both structures hold two corners, not a corner and a size, so the fields carry over one to one.
D3DRECT scissorOf(const RECT& r) { return D3DRECT{r.left, r.top, r.right, r.bottom}; }

// Direct3D passes float render states as the bit pattern inside a DWORD, so the bits are copied
// and not converted: 0x3F800000 becomes 1.0f, where a numeric cast would give 1065353216.0f.
float floatOf(DWORD bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

// Scenes do not nest: a second begin fails and leaves the open scene open. The flag set here is
// what checkDraw tests before each draw.
HRESULT Device::BeginScene() {
    if (inScene_) {
        return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::BeginScene", "a scene has begun already");
    }
    inScene_ = true;
    return D3D_OK;
}

// An unmatched end fails without changing anything. After a successful end, draws are refused
// until BeginScene is called again.
HRESULT Device::EndScene() {
    if (!inScene_) return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::EndScene", "no scene has begun");
    inScene_ = false;
    return D3D_OK;
}

// Builds a fresh snapshot of the pixel side from the render, stage and sampler states, for
// submitDraw to adjust and pass on. A render target must be set, since it is dereferenced without
// a test, while the depth/stencil surface is optional.
raster::PixelState Device::pixelState() const {
    const DeviceState& s = *state_;
    const auto& rs = s.renderStates;
    raster::PixelState p;
    p.colorTarget = renderTarget_->image();
    if (depthStencil_) p.depthTarget = depthStencil_->image();
    p.viewport = raster::Viewport{static_cast<int>(s.viewport.X),
                                  static_cast<int>(s.viewport.Y),
                                  static_cast<int>(s.viewport.Width),
                                  static_cast<int>(s.viewport.Height),
                                  s.viewport.MinZ,
                                  s.viewport.MaxZ};
    p.cullMode = static_cast<D3DCULL>(rs[D3DRS_CULLMODE]);
    p.shadeMode = static_cast<D3DSHADEMODE>(rs[D3DRS_SHADEMODE]);
    // Depth test, depth write and stencil are each forced off when no depth surface is attached,
    // so the enable flags never ask for a surface that is not there. Comparing with D3DZB_FALSE
    // lets D3DZB_USEW switch the test on just as D3DZB_TRUE does.
    p.zEnable = rs[D3DRS_ZENABLE] != D3DZB_FALSE && p.depthTarget != nullptr;
    p.zWriteEnable = rs[D3DRS_ZWRITEENABLE] != FALSE && p.depthTarget != nullptr;
    p.zFunc = static_cast<D3DCMPFUNC>(rs[D3DRS_ZFUNC]);
    p.stencilEnable = rs[D3DRS_STENCILENABLE] != FALSE && p.depthTarget != nullptr;
    p.twoSidedStencil = rs[D3DRS_TWOSIDEDSTENCILMODE] != FALSE;
    p.stencil = raster::StencilFace{
        static_cast<D3DCMPFUNC>(rs[D3DRS_STENCILFUNC]), static_cast<D3DSTENCILOP>(rs[D3DRS_STENCILFAIL]),
        static_cast<D3DSTENCILOP>(rs[D3DRS_STENCILZFAIL]), static_cast<D3DSTENCILOP>(rs[D3DRS_STENCILPASS])};
    // The counter-clockwise face is filled in even when two-sided stencil is off; twoSidedStencil
    // carries the choice to the engine.
    p.stencilCcw = raster::StencilFace{
        static_cast<D3DCMPFUNC>(rs[D3DRS_CCW_STENCILFUNC]), static_cast<D3DSTENCILOP>(rs[D3DRS_CCW_STENCILFAIL]),
        static_cast<D3DSTENCILOP>(rs[D3DRS_CCW_STENCILZFAIL]), static_cast<D3DSTENCILOP>(rs[D3DRS_CCW_STENCILPASS])};
    // Direct3D 9 has a single reference value and a single pair of masks, shared by both stencil
    // faces, which is why these sit outside the StencilFace structures.
    p.stencilRef = rs[D3DRS_STENCILREF];
    p.stencilMask = rs[D3DRS_STENCILMASK];
    p.stencilWriteMask = rs[D3DRS_STENCILWRITEMASK];
    p.depthBias = floatOf(rs[D3DRS_DEPTHBIAS]);
    p.slopeScaleDepthBias = floatOf(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    p.scissorEnable = rs[D3DRS_SCISSORTESTENABLE] != FALSE;
    p.scissorRect = scissorOf(s.scissorRect);
    p.alphaTestEnable = rs[D3DRS_ALPHATESTENABLE] != FALSE;
    p.alphaFunc = static_cast<D3DCMPFUNC>(rs[D3DRS_ALPHAFUNC]);
    // Only the low 8 bits count as the alpha reference: 0x180 is used as 0x80.
    p.alphaRef = rs[D3DRS_ALPHAREF] & 0xFFu;
    p.alphaBlendEnable = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
    p.srcBlend = static_cast<D3DBLEND>(rs[D3DRS_SRCBLEND]);
    p.destBlend = static_cast<D3DBLEND>(rs[D3DRS_DESTBLEND]);
    p.blendOp = static_cast<D3DBLENDOP>(rs[D3DRS_BLENDOP]);
    p.blendFactor = rs[D3DRS_BLENDFACTOR];
    p.colorWriteEnable = rs[D3DRS_COLORWRITEENABLE];
    p.textureFactor = rs[D3DRS_TEXTUREFACTOR];
    p.fillMode = static_cast<D3DFILLMODE>(rs[D3DRS_FILLMODE]);
    p.lastPixel = rs[D3DRS_LASTPIXEL] != FALSE;
    p.points.size = floatOf(rs[D3DRS_POINTSIZE]);
    p.points.minSize = floatOf(rs[D3DRS_POINTSIZE_MIN]);
    p.points.maxSize = floatOf(rs[D3DRS_POINTSIZE_MAX]);
    p.points.sprite = rs[D3DRS_POINTSPRITEENABLE] != FALSE;
    p.points.scale = rs[D3DRS_POINTSCALEENABLE] != FALSE;
    p.points.scaleA = floatOf(rs[D3DRS_POINTSCALE_A]);
    p.points.scaleB = floatOf(rs[D3DRS_POINTSCALE_B]);
    p.points.scaleC = floatOf(rs[D3DRS_POINTSCALE_C]);
    p.specularEnable = rs[D3DRS_SPECULARENABLE] != FALSE;
    p.fog.enable = rs[D3DRS_FOGENABLE] != FALSE;
    p.fog.tableMode = static_cast<D3DFOGMODE>(rs[D3DRS_FOGTABLEMODE]);
    // Per-pixel fog reads eye distance (w) where the projection makes w
    // the eye depth, the depth buffer's z otherwise.
    p.fog.useW = s.transforms[transformSlot(D3DTS_PROJECTION)]._34 != 0.0f;
    p.fog.start = floatOf(rs[D3DRS_FOGSTART]);
    p.fog.end = floatOf(rs[D3DRS_FOGEND]);
    p.fog.density = floatOf(rs[D3DRS_FOGDENSITY]);
    p.fog.color = rs[D3DRS_FOGCOLOR];

    // Without a pixel shader the program and its uniforms keep their defaults. The texture stages
    // below are filled in either way.
    if (s.pixelShader.executable) {
        p.pixelProgram = s.pixelShader.executable;
        // Only the registers the program uses are copied, four floats each: a count of 3 copies 12
        // floats. The clamp keeps the end of the copied range inside the constant array, and a
        // negative count copies nothing.
        const int registers = std::clamp(p.pixelProgram->program().uniformRegisterCount, 0, kPixelFloatRegisters);
        p.pixelUniforms.assign(s.pixelConstants.floats.begin(), s.pixelConstants.floats.begin() + registers * 4);
    }
    for (int i = 0; i < raster::maxTextureStages; ++i) {
        const auto& ts = s.stageStates[i];
        raster::TextureStage& stage = p.stages[i];
        stage.colorOp = static_cast<D3DTEXTUREOP>(ts[D3DTSS_COLOROP]);
        stage.colorArg1 = ts[D3DTSS_COLORARG1];
        stage.colorArg2 = ts[D3DTSS_COLORARG2];
        stage.alphaOp = static_cast<D3DTEXTUREOP>(ts[D3DTSS_ALPHAOP]);
        stage.alphaArg1 = ts[D3DTSS_ALPHAARG1];
        stage.alphaArg2 = ts[D3DTSS_ALPHAARG2];
        // This state packs two values. The low 16 bits are the coordinate set, kept here; the high
        // 16 bits say how coordinates are generated, which submitDraw reads for the vertex side.
        // The value 0x00020001 means set 1 here and camera-space position there.
        stage.texCoordIndex = static_cast<int>(ts[D3DTSS_TEXCOORDINDEX] & 0xFFFFu);
    }
    for (int i = 0; i < raster::maxSamplers; ++i) {
        raster::SamplerBinding& binding = p.samplers[i];
        // A sampler with no texture keeps an empty binding, but its states are still filled in
        // below.
        if (s.textures[i]) binding.texture = s.textures[i]->storage();
        const auto& ss = s.samplerStates[i];
        binding.state.addressU = static_cast<D3DTEXTUREADDRESS>(ss[D3DSAMP_ADDRESSU]);
        binding.state.addressV = static_cast<D3DTEXTUREADDRESS>(ss[D3DSAMP_ADDRESSV]);
        binding.state.addressW = static_cast<D3DTEXTUREADDRESS>(ss[D3DSAMP_ADDRESSW]);
        binding.state.magFilter = static_cast<D3DTEXTUREFILTERTYPE>(ss[D3DSAMP_MAGFILTER]);
        binding.state.minFilter = static_cast<D3DTEXTUREFILTERTYPE>(ss[D3DSAMP_MINFILTER]);
        binding.state.mipFilter = static_cast<D3DTEXTUREFILTERTYPE>(ss[D3DSAMP_MIPFILTER]);
        binding.state.borderColor = ss[D3DSAMP_BORDERCOLOR];
        // The texture's own level of detail and the sampler's clamp both keep
        // the more detailed levels out: the larger of the two is the first level used.
        DWORD firstLevel = ss[D3DSAMP_MAXMIPLEVEL];
        if (s.textures[i]) firstLevel = std::max(firstLevel, s.textures[i]->lod());
        // With a sampler clamp of 2 and a texture level of detail of 3, level 3 is the first used.
        // The limit of 15 is applied while the value is still unsigned, so a huge DWORD cannot
        // turn negative in the cast; a full chain for a 4096 texture ends at level 12.
        binding.state.maxMipLevel = static_cast<int>(std::min<DWORD>(firstLevel, 15));
        binding.state.mipLodBias = floatOf(ss[D3DSAMP_MIPMAPLODBIAS]);
    }
    return p;
}

// Describes the bound vertex buffers for the draws that use them. The result points into the
// buffers' own storage and copies no vertex data, so it is meant for the draw at hand and not for
// keeping. Streams without a buffer stay value-initialised.
std::array<raster::StreamSource, raster::maxStreams> Device::boundStreams() const {
    std::array<raster::StreamSource, raster::maxStreams> streams{};
    // The array has raster::maxStreams entries but the loop runs to kStreamCount, so kStreamCount
    // must not grow beyond maxStreams.
    for (int i = 0; i < kStreamCount; ++i) {
        const StreamBinding& binding = state_->streams[i];
        if (!binding.buffer) continue;
        const std::vector<std::byte>& bytes = binding.buffer->bytes();
        // The size is what remains after the offset: a 1000-byte buffer bound at offset 200 gives
        // 800 bytes. This relies on the offset lying within the buffer.
        streams[i] = raster::StreamSource{bytes.data() + binding.offset, bytes.size() - binding.offset,
                                          static_cast<int>(binding.stride)};
    }
    return streams;
}

// Holds the checks shared by all four draw calls. The function name is passed in so that a failure
// is reported under the call the application made. A count of 0 passes, and each caller then
// succeeds without reaching the engine, provided its own checks pass.
HRESULT Device::checkDraw(const char* function, D3DPRIMITIVETYPE type, UINT primitiveCount) const {
    if (!inScene_) return failCall(D3DERR_INVALIDCALL, function, "called outside BeginScene and EndScene");
    // One primitive of any existing type takes at least one vertex, so a result of 0 can only mean
    // an unknown type.
    if (verticesOf(type, 1) == 0) {
        return failCall(D3DERR_INVALIDCALL, function,
                        "primitive type " + number(static_cast<UINT>(type)) + " does not exist");
    }
    if (primitiveCount > kMaxPrimitives) {
        return failCall(D3DERR_INVALIDCALL, function,
                        number(primitiveCount) + " primitives is more than the " + number(kMaxPrimitives) + " allowed");
    }
    return D3D_OK;
}

// The common end of every draw. The caller supplies the streams and the index details; everything
// else is read from the device state here. Failures found here or by the engine come back as
// D3DERR_INVALIDCALL.
HRESULT Device::submitDraw(const char* function, const raster::DrawCall& call,
                           const std::array<raster::StreamSource, raster::maxStreams>& streams) {
    const DeviceState& s = *state_;
    raster::VertexState vertices;
    // A vertex declaration wins over an FVF code, which is read only when no declaration is set.
    // If neither yields any elements, the draw is refused before more state is gathered.
    if (s.declaration) {
        vertices.elements = s.declaration->layout();
    } else if (s.fvf != 0) {
        vertices.elements = raster::elementsFromFvf(s.fvf);
    }
    if (vertices.elements.empty()) {
        return failCall(D3DERR_INVALIDCALL, function, "no vertex format: set an FVF code or a vertex declaration");
    }
    vertices.streams = streams;
    if (s.vertexShader.executable) {
        vertices.vertexProgram = s.vertexShader.executable;
        const int registers =
            std::clamp(vertices.vertexProgram->program().uniformRegisterCount, 0, kVertexFloatRegisters);
        // Unlike the pixel constants, these are not copied: the span looks straight into the
        // device state, which must stay unchanged while vertices is in use. Its length is again
        // four floats per register.
        vertices.vertexUniforms = std::span<const float>(s.vertexConstants.floats.data(), registers * 4);
    }
    // Transforms are found through transformSlot because the Direct3D numbers are far apart: view
    // is 2 and projection 3, but world is 256.
    vertices.world = s.transforms[transformSlot(D3DTS_WORLD)];
    vertices.view = s.transforms[transformSlot(D3DTS_VIEW)];
    vertices.projection = s.transforms[transformSlot(D3DTS_PROJECTION)];
    const auto& rs = s.renderStates;
    raster::VertexLighting& lighting = vertices.lighting;
    lighting.enable = rs[D3DRS_LIGHTING] != FALSE;
    // Only enabled lights are passed on, and none when lighting is off, so the engine sees a
    // packed list that no longer carries the application's light indices.
    if (lighting.enable) {
        for (const auto& [index, slot] : s.lights)
            if (slot.enabled) lighting.lights.push_back(slot.light);
    }
    lighting.material = s.material;
    lighting.ambient = rs[D3DRS_AMBIENT];
    lighting.colorVertex = rs[D3DRS_COLORVERTEX] != FALSE;
    lighting.diffuseSource = static_cast<D3DMATERIALCOLORSOURCE>(rs[D3DRS_DIFFUSEMATERIALSOURCE]);
    lighting.specularSource = static_cast<D3DMATERIALCOLORSOURCE>(rs[D3DRS_SPECULARMATERIALSOURCE]);
    lighting.ambientSource = static_cast<D3DMATERIALCOLORSOURCE>(rs[D3DRS_AMBIENTMATERIALSOURCE]);
    lighting.emissiveSource = static_cast<D3DMATERIALCOLORSOURCE>(rs[D3DRS_EMISSIVEMATERIALSOURCE]);
    lighting.specular = rs[D3DRS_SPECULARENABLE] != FALSE;
    lighting.localViewer = rs[D3DRS_LOCALVIEWER] != FALSE;
    lighting.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] != FALSE;
    // Per-pixel fog takes precedence over vertex fog.
    if (rs[D3DRS_FOGENABLE] != FALSE && rs[D3DRS_FOGTABLEMODE] == D3DFOG_NONE)
        vertices.fog.mode = static_cast<D3DFOGMODE>(rs[D3DRS_FOGVERTEXMODE]);
    // The parameters are filled in whether or not vertex fog was chosen above; the mode alone
    // decides that, and it keeps its default when fog is off or a table mode is set. Start, end
    // and density are the same render states that pixelState reads for per-pixel fog.
    vertices.fog.range = rs[D3DRS_RANGEFOGENABLE] != FALSE;
    vertices.fog.start = floatOf(rs[D3DRS_FOGSTART]);
    vertices.fog.end = floatOf(rs[D3DRS_FOGEND]);
    vertices.fog.density = floatOf(rs[D3DRS_FOGDENSITY]);
    for (int i = 0; i < raster::maxTextureStages; ++i) {
        raster::TexCoordProcessing& coords = vertices.texCoordProcessing[static_cast<std::size_t>(i)];
        // Takes the high half of the packed state, the part pixelState masks away. Generation
        // modes are numbered in steps of 0x10000, reflection vector being 0x00030000 and sphere
        // map 0x00040000, so one comparison below catches everything past the reflection vector.
        coords.generation = s.stageStates[i][D3DTSS_TEXCOORDINDEX] & 0xFFFF0000u;
        // Sphere maps are not generated: such a stage reads its set.
        if (coords.generation > D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) coords.generation = D3DTSS_TCI_PASSTHRU;
        coords.transformFlags = s.stageStates[i][D3DTSS_TEXTURETRANSFORMFLAGS];
        // Texture transforms are numbered consecutively from D3DTS_TEXTURE0, which is 16, so stage
        // 3 uses 19.
        coords.transform =
            s.transforms[transformSlot(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + static_cast<DWORD>(i)))];
    }

    raster::PixelState pixels = pixelState();
    if (depthStencil_) {
        const D3DSURFACE_DESC& depth = depthStencil_->desc();
        const D3DSURFACE_DESC& target = renderTarget_->desc();
        // One smaller dimension is enough: an 800 by 600 depth surface does not fit a 1024 by 768
        // target, nor does a 2048 by 600 one. A larger surface is accepted.
        if (depth.Width < target.Width || depth.Height < target.Height) {
            // The platform requires a depth buffer at least as large as the
            // target; without the depth test it is simply not used.
            if (pixels.zEnable || pixels.zWriteEnable || pixels.stencilEnable) {
                return failCall(D3DERR_INVALIDCALL, function,
                                "the depth/stencil surface is smaller than the render target");
            }
            // Only this draw's snapshot loses the surface. The device keeps it bound, so a later
            // draw to a smaller target can use it again.
            pixels.depthTarget = nullptr;
        }
    }
    // The engine's own reason is reported where it gives one, with a general message as the
    // fallback so that a failure is never reported without text.
    if (engine_->draw(vertices, pixels, call) != raster::DrawStatus::Ok) {
        const std::string& reason = engine_->lastError();
        return failCall(D3DERR_INVALIDCALL, function,
                        reason.empty() ? std::string("the engine rejected the draw") : reason);
    }
    return D3D_OK;
}

// Checks every argument before anything is cleared, so a rejected call leaves the surfaces as they
// were. A count of 0 leaves the rectangle list empty, which in Direct3D stands for the whole
// viewport.
HRESULT Device::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) {
    static constexpr const char* kFunction = "IDirect3DDevice9::Clear";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        constexpr DWORD kKnown = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
        // A single unknown bit rejects the whole call, even alongside valid flags.
        if (Flags == 0 || (Flags & ~kKnown) != 0) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "flags " + number(Flags) + " name nothing to clear");
        }
        if (Count > 0 && pRects == nullptr) {
            return failCall(D3DERR_INVALIDCALL, kFunction, number(Count) + " rectangles given by a null pointer");
        }
        if ((Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && !depthStencil_) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "no depth/stencil surface to clear");
        }
        // The surface can be dereferenced here because the check above has already returned when a
        // stencil clear has none. D24S8 is the one format accepted for clearing stencil.
        if ((Flags & D3DCLEAR_STENCIL) != 0 && depthStencil_->desc().Format != D3DFMT_D24S8) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "the depth/stencil surface has no stencil bits");
        }
        // Written as a negated range test so that NaN, which fails both comparisons, is rejected
        // too. The value matters only when depth is cleared; a target-only clear may pass any Z.
        if (!(Z >= 0.0f && Z <= 1.0f) && (Flags & D3DCLEAR_ZBUFFER) != 0) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "the depth value must lie within 0 to 1");
        }
        raster::ClearCall call;
        if (pRects != nullptr) call.rects.assign(pRects, pRects + Count);
        call.target = (Flags & D3DCLEAR_TARGET) != 0;
        call.zbuffer = (Flags & D3DCLEAR_ZBUFFER) != 0;
        call.stencil = (Flags & D3DCLEAR_STENCIL) != 0;
        call.color = Color;
        call.z = Z;
        call.stencilValue = Stencil;
        // The scissor rectangle limits clears as well as draws, so it is passed along with the
        // viewport.
        call.scissorEnable = state_->renderStates[D3DRS_SCISSORTESTENABLE] != FALSE;
        call.scissorRect = scissorOf(state_->scissorRect);
        const D3DVIEWPORT9& v = state_->viewport;
        const raster::Viewport viewport{static_cast<int>(v.X),
                                        static_cast<int>(v.Y),
                                        static_cast<int>(v.Width),
                                        static_cast<int>(v.Height),
                                        v.MinZ,
                                        v.MaxZ};
        const raster::ImagePtr& target = renderTarget_->image();
        const raster::ImagePtr depth = depthStencil_ ? depthStencil_->image() : nullptr;
        engine_->clear(call, target, depth, viewport);
        return D3D_OK;
    });
}

// Draws from the bound streams without indices, so StartVertex becomes the base vertex. An empty
// draw returns success before the vertex format is looked at.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) {
    static constexpr const char* kFunction = "IDirect3DDevice9::DrawPrimitive";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (HRESULT hr = checkDraw(kFunction, PrimitiveType, PrimitiveCount); FAILED(hr)) return hr;
        if (PrimitiveCount == 0) return D3D_OK;
        const std::array<raster::StreamSource, raster::maxStreams> streams = boundStreams();
        raster::DrawCall call;
        call.primitiveType = PrimitiveType;
        call.primitiveCount = static_cast<int>(PrimitiveCount);
        // The engine takes a signed int. Without the limit, a start of 0x80000000 would become
        // negative; with it, the start is 2147483647.
        call.baseVertex = static_cast<int>(std::min<UINT>(StartVertex, 0x7FFFFFFF));
        return submitDraw(kFunction, call, streams);
    });
}

// The two unnamed parameters, the lowest vertex index and the vertex count, are not used: the
// streams are described by their full remaining size instead. The index buffer is required even
// for an empty draw, because that check comes before the count is tested.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT, UINT, UINT startIndex,
                                     UINT primCount) {
    static constexpr const char* kFunction = "IDirect3DDevice9::DrawIndexedPrimitive";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (HRESULT hr = checkDraw(kFunction, PrimitiveType, primCount); FAILED(hr)) return hr;
        if (!state_->indices) return failCall(D3DERR_INVALIDCALL, kFunction, "no index buffer is set");
        if (primCount == 0) return D3D_OK;
        const std::array<raster::StreamSource, raster::maxStreams> streams = boundStreams();
        const IndexBuffer& indices = *state_->indices;
        raster::DrawCall call;
        call.primitiveType = PrimitiveType;
        call.primitiveCount = static_cast<int>(primCount);
        call.baseVertex = BaseVertexIndex;
        call.indices = indices.bytes().data();
        call.indices32 = indices.is32Bit();
        // The count covers the whole buffer, not just the part after startIndex: 600 bytes hold
        // 300 indices of 16 bits or 150 of 32 bits.
        call.indexCount = indices.bytes().size() / (call.indices32 ? 4 : 2);
        call.startIndex = static_cast<int>(std::min<UINT>(startIndex, 0x7FFFFFFF));
        return submitDraw(kFunction, call, streams);
    });
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData,
                                UINT VertexStreamZeroStride) {
    static constexpr const char* kFunction = "IDirect3DDevice9::DrawPrimitiveUP";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        // Failures are carried in hr and not returned at once, so that every path reaches the
        // unbinding of stream 0 at the end.
        HRESULT hr = checkDraw(kFunction, PrimitiveType, PrimitiveCount);
        if (SUCCEEDED(hr) && (pVertexStreamZeroData == nullptr || VertexStreamZeroStride == 0)) {
            hr = failCall(D3DERR_INVALIDCALL, kFunction, "null vertex data or a stride of 0");
        }
        if (SUCCEEDED(hr) && PrimitiveCount > 0) {
            std::array<raster::StreamSource, raster::maxStreams> streams{};
            // Exactly the bytes the draw needs are described: two triangles in a list with a
            // stride of 20 take 6 * 20 = 120 bytes. The type has passed checkDraw by now, so the
            // vertex count is not 0. The application must supply at least that much memory, as its
            // real size cannot be known here.
            streams[0] = raster::StreamSource{static_cast<const std::byte*>(pVertexStreamZeroData),
                                              verticesOf(PrimitiveType, PrimitiveCount) * VertexStreamZeroStride,
                                              static_cast<int>(VertexStreamZeroStride)};
            raster::DrawCall call;
            call.primitiveType = PrimitiveType;
            call.primitiveCount = static_cast<int>(PrimitiveCount);
            hr = submitDraw(kFunction, call, streams);
        }
        // The platform leaves stream 0 unset after a draw from user memory.
        state_->streams[0] = StreamBinding{};
        return hr;
    });
}

// Indices and vertices both come from user memory. As in DrawPrimitiveUP, errors travel in hr so
// that the bindings are unset on every path.
HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices,
                                       UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                       const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) {
    static constexpr const char* kFunction = "IDirect3DDevice9::DrawIndexedPrimitiveUP";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        HRESULT hr = checkDraw(kFunction, PrimitiveType, PrimitiveCount);
        if (SUCCEEDED(hr) &&
            (pVertexStreamZeroData == nullptr || VertexStreamZeroStride == 0 || pIndexData == nullptr)) {
            hr = failCall(D3DERR_INVALIDCALL, kFunction, "null vertex or index data, or a stride of 0");
        }
        if (SUCCEEDED(hr) && IndexDataFormat != D3DFMT_INDEX16 && IndexDataFormat != D3DFMT_INDEX32) {
            hr = failCall(D3DERR_INVALIDCALL, kFunction,
                          "the index format is neither D3DFMT_INDEX16 nor D3DFMT_INDEX32");
        }
        if (SUCCEEDED(hr) && PrimitiveCount > 0) {
            std::array<raster::StreamSource, raster::maxStreams> streams{};
            // Indices count from the start of the vertex data, not from MinVertexIndex, so the
            // vertices before the minimum belong to the range: a minimum of 10 with 20 vertices
            // gives 30. The sum is made in size_t, which avoids a 32-bit wrap where that type is
            // 64 bits wide.
            const std::size_t vertexCount = static_cast<std::size_t>(MinVertexIndex) + NumVertices;
            streams[0] =
                raster::StreamSource{static_cast<const std::byte*>(pVertexStreamZeroData),
                                     vertexCount * VertexStreamZeroStride, static_cast<int>(VertexStreamZeroStride)};
            raster::DrawCall call;
            call.primitiveType = PrimitiveType;
            call.primitiveCount = static_cast<int>(PrimitiveCount);
            call.indices = pIndexData;
            call.indices32 = IndexDataFormat == D3DFMT_INDEX32;
            // User memory carries no length, so the index count is what the primitives require: 4
            // triangles in a strip read 6 indices.
            call.indexCount = verticesOf(PrimitiveType, PrimitiveCount);
            hr = submitDraw(kFunction, call, streams);
        }
        // Both bindings are dropped, even after a failure or an empty draw. A following
        // DrawIndexedPrimitive fails until an index buffer is set again.
        state_->streams[0] = StreamBinding{};
        state_->indices = {};
        return hr;
    });
}

}  // namespace platform::d3d9
