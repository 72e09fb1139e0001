// Making the device's objects, each checked against the format table and the
// pool rules first, and the one copy between them (GetRenderTargetData).
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/d3d9/call_report.h"
#include "platform/d3d9/cube_texture.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/format_support.h"
#include "platform/d3d9/program_shaders.h"
#include "platform/d3d9/state_block.h"
#include "platform/d3d9/volume_texture.h"
#include "platform/kernel/call_boundary.h"

namespace platform::d3d9 {
namespace {

// Both image limits are inclusive: checkSize accepts a 4096x1 image and refuses 4097x1. The value
// bounds 2D textures, cube edges and plain surfaces alike, so it has to move together with the
// caps the program reads.
constexpr UINT kMaxImageSize = 4096;  // the caps' MaxTextureWidth and MaxTextureHeight
// 1u << 30 is 1,073,741,824 bytes, and a buffer of exactly that length is accepted. The two buffer
// calls spell the limit out as "2^30" in their messages, so a new value needs new text there as
// well.
constexpr UINT kMaxBufferLength = 1u << 30;
constexpr UINT kMaxVolumeExtent = 256;  // the caps' MaxVolumeExtent

std::string number(UINT value) { return std::to_string(value); }

// Device memory for what the device keeps to itself, memory for what the program can always lock.
HRESULT outOfMemoryFor(D3DPOOL pool) { return pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY; }

// Runs first in the creating calls that take a shared handle, because they write null through the
// result pointer right after it. The void* parameter lets one check serve every interface type.
// When this check fails the caller's result variable is left untouched; when a later one fails it
// holds null.
HRESULT checkOutPointer(const char* function, void* out, HANDLE* sharedHandle) {
    if (out == nullptr) return failCall(D3DERR_INVALIDCALL, function, "null result pointer");
    // The test is on the pointer, not on the handle behind it: passing the address of a null
    // handle, which asks for a new shared resource, is refused too.
    if (sharedHandle != nullptr) return failCall(D3DERR_INVALIDCALL, function, "shared resources are not implemented");
    return D3D_OK;
}

// Zero on either axis is refused along with anything above the limit. Nothing here asks for powers
// of two or for a particular alignment.
HRESULT checkSize(const char* function, UINT width, UINT height) {
    if (width == 0 || height == 0 || width > kMaxImageSize || height > kMaxImageSize) {
        return failCall(
            D3DERR_INVALIDCALL, function,
            "size " + number(width) + "x" + number(height) + " is not between 1 and " + number(kMaxImageSize));
    }
    return D3D_OK;
}

// Checks the pool by itself first, then the pairs of pool and usage that exclude each other. It
// knows nothing of formats; checkFormat judges usage against format afterwards.
HRESULT checkPool(const char* function, D3DPOOL pool, DWORD usage) {
    // An enum parameter can arrive holding any integer the program cast to it, so the four known
    // pools are listed one by one.
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH) {
        return failCall(D3DERR_INVALIDCALL, function, "pool " + number(static_cast<UINT>(pool)) + " does not exist");
    }
    // The mask is non-zero when either bit is set, so one test covers both usages. A usage of 0
    // passes here and at the next test in every pool.
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0 && pool != D3DPOOL_DEFAULT) {
        return failCall(D3DERR_INVALIDCALL, function, "render targets and depth buffers live in D3DPOOL_DEFAULT");
    }
    // Dynamic usage is turned away for the managed pool alone; with D3DPOOL_SYSTEMMEM, for
    // example, it gets through.
    if ((usage & D3DUSAGE_DYNAMIC) != 0 && pool == D3DPOOL_MANAGED) {
        return failCall(D3DERR_INVALIDCALL, function, "dynamic resources cannot be managed");
    }
    return D3D_OK;
}

// Asks checkResourceFormat for the verdict and turns every failure into D3DERR_INVALIDCALL,
// whatever code the table gave. The table's own explanation survives in the reported text, next to
// the format and usage numbers.
HRESULT checkFormat(const char* function, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
    const FormatCheck check = checkResourceFormat(usage, type, format);
    if (SUCCEEDED(check.result)) return D3D_OK;
    return failCall(D3DERR_INVALIDCALL, function,
                    "format " + number(static_cast<UINT>(format)) + " with usage " + number(usage) + ": " +
                        std::string(check.problem));
}

// Fills the description for a surface that stands alone, not as a level of a texture. The fields
// not named here, such as MultiSampleQuality, stay zero through the empty initialiser.
D3DSURFACE_DESC surfaceDesc(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool) {
    D3DSURFACE_DESC desc{};
    desc.Format = format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = usage;
    desc.Pool = pool;
    desc.MultiSampleType = D3DMULTISAMPLE_NONE;
    desc.Width = width;
    desc.Height = height;
    return desc;
}

}  // namespace

// The order is the same in the texture, buffer and surface calls here: check the pointers, set the
// result to null, validate, then allocate and store. If the constructor throws, the assignment
// does not happen and the program's variable stays null. The out-of-memory code handed to the
// guard follows the pool: D3DERR_OUTOFVIDEOMEMORY for D3DPOOL_DEFAULT, E_OUTOFMEMORY for the rest.
HRESULT Device::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) {
    static constexpr const char* kFunction = "IDirect3DDevice9::CreateTexture";
    return kernel::guardCall(kFunction, outOfMemoryFor(Pool), [&]() -> HRESULT {
        if (HRESULT hr = checkOutPointer(kFunction, ppTexture, pSharedHandle); FAILED(hr)) return hr;
        *ppTexture = nullptr;
        if (HRESULT hr = checkSize(kFunction, Width, Height); FAILED(hr)) return hr;
        if (HRESULT hr = checkPool(kFunction, Pool, Usage); FAILED(hr)) return hr;
        if (HRESULT hr = checkFormat(kFunction, Usage, D3DRTYPE_TEXTURE, Format); FAILED(hr)) return hr;
        // Needs the size to have been checked already, so no zero extent reaches the chain
        // calculation. Levels of 0 passes the comparison below and is replaced by the full chain
        // when the texture is made.
        const UINT fullChain = Texture::fullChainLength(Width, Height);
        if (Levels > fullChain) {
            return failCall(D3DERR_INVALIDCALL, kFunction,
                            number(Levels) + " levels asked for; a " + number(Width) + "x" + number(Height) +
                                " texture has at most " + number(fullChain));
        }
        *ppTexture = new Texture(*this, Width, Height, Levels == 0 ? fullChain : Levels, Usage, Format, Pool);
        return D3D_OK;
    });
}

// Follows CreateTexture, with one edge length standing for both width and height since cube faces
// are square. That is why the 2D size check and the 2D chain length can be reused unchanged.
HRESULT Device::CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                  IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) {
    static constexpr const char* kFunction = "IDirect3DDevice9::CreateCubeTexture";
    return kernel::guardCall(kFunction, outOfMemoryFor(Pool), [&]() -> HRESULT {
        if (HRESULT hr = checkOutPointer(kFunction, ppCubeTexture, pSharedHandle); FAILED(hr)) return hr;
        *ppCubeTexture = nullptr;
        if (HRESULT hr = checkSize(kFunction, EdgeLength, EdgeLength); FAILED(hr)) return hr;
        if (HRESULT hr = checkPool(kFunction, Pool, Usage); FAILED(hr)) return hr;
        if (HRESULT hr = checkFormat(kFunction, Usage, D3DRTYPE_CUBETEXTURE, Format); FAILED(hr)) return hr;
        const UINT fullChain = Texture::fullChainLength(EdgeLength, EdgeLength);
        if (Levels > fullChain) {
            return failCall(D3DERR_INVALIDCALL, kFunction,
                            number(Levels) + " levels asked for; a cube of edge " + number(EdgeLength) +
                                " has at most " + number(fullChain));
        }
        *ppCubeTexture = new CubeTexture(*this, EdgeLength, Levels == 0 ? fullChain : Levels, Usage, Format, Pool);
        return D3D_OK;
    });
}

// Volumes have their own, smaller limit per axis and do not go through checkSize: 512x1x1 is
// refused here although a 512x1 texture is within bounds.
HRESULT Device::CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                    D3DPOOL Pool, IDirect3DVolumeTexture9** ppVolumeTexture, HANDLE* pSharedHandle) {
    static constexpr const char* kFunction = "IDirect3DDevice9::CreateVolumeTexture";
    return kernel::guardCall(kFunction, outOfMemoryFor(Pool), [&]() -> HRESULT {
        if (HRESULT hr = checkOutPointer(kFunction, ppVolumeTexture, pSharedHandle); FAILED(hr)) return hr;
        *ppVolumeTexture = nullptr;
        // Stops at the first axis out of range, but the message gives all three extents, so the
        // caller sees the whole request.
        for (UINT extent : {Width, Height, Depth}) {
            if (extent == 0 || extent > kMaxVolumeExtent) {
                return failCall(D3DERR_INVALIDCALL, kFunction,
                                "size " + number(Width) + "x" + number(Height) + "x" + number(Depth) +
                                    " is not between 1 and " + number(kMaxVolumeExtent) + " on every axis");
            }
        }
        if (HRESULT hr = checkPool(kFunction, Pool, Usage); FAILED(hr)) return hr;
        if (HRESULT hr = checkFormat(kFunction, Usage, D3DRTYPE_VOLUMETEXTURE, Format); FAILED(hr)) return hr;
        // The helper takes two extents, so the larger of width and depth stands in for the first.
        // A 16x8x64 volume is measured as 64x8, which lets its depth set the length of the chain.
        const UINT fullChain = Texture::fullChainLength(std::max(Width, Depth), Height);
        if (Levels > fullChain) {
            return failCall(D3DERR_INVALIDCALL, kFunction,
                            number(Levels) + " levels asked for; a " + number(Width) + "x" + number(Height) + "x" +
                                number(Depth) + " volume has at most " + number(fullChain));
        }
        *ppVolumeTexture =
            new VolumeTexture(*this, Width, Height, Depth, Levels == 0 ? fullChain : Levels, Usage, Format, Pool);
        return D3D_OK;
    });
}

// FVF is handed to the buffer as it came, with no check here. Length counts bytes, not vertices.
HRESULT Device::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                   IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) {
    static constexpr const char* kFunction = "IDirect3DDevice9::CreateVertexBuffer";
    return kernel::guardCall(kFunction, outOfMemoryFor(Pool), [&]() -> HRESULT {
        if (HRESULT hr = checkOutPointer(kFunction, ppVertexBuffer, pSharedHandle); FAILED(hr)) return hr;
        *ppVertexBuffer = nullptr;
        if (Length == 0 || Length > kMaxBufferLength) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "length " + number(Length) + " is not between 1 and 2^30");
        }
        if (HRESULT hr = checkPool(kFunction, Pool, Usage); FAILED(hr)) return hr;
        // A vertex buffer has no format argument, so D3DFMT_VERTEXDATA fills that place and lets
        // the same table judge the usage bits.
        if (HRESULT hr = checkFormat(kFunction, Usage, D3DRTYPE_VERTEXBUFFER, D3DFMT_VERTEXDATA); FAILED(hr)) return hr;
        *ppVertexBuffer = new VertexBuffer(*this, Length, Usage, FVF, Pool);
        return D3D_OK;
    });
}

// Differs from CreateVertexBuffer in that the program chooses the format; whether it suits an
// index buffer is decided by the format table, through the D3DRTYPE_INDEXBUFFER type.
HRESULT Device::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                  IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) {
    static constexpr const char* kFunction = "IDirect3DDevice9::CreateIndexBuffer";
    return kernel::guardCall(kFunction, outOfMemoryFor(Pool), [&]() -> HRESULT {
        if (HRESULT hr = checkOutPointer(kFunction, ppIndexBuffer, pSharedHandle); FAILED(hr)) return hr;
        *ppIndexBuffer = nullptr;
        if (Length == 0 || Length > kMaxBufferLength) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "length " + number(Length) + " is not between 1 and 2^30");
        }
        if (HRESULT hr = checkPool(kFunction, Pool, Usage); FAILED(hr)) return hr;
        if (HRESULT hr = checkFormat(kFunction, Usage, D3DRTYPE_INDEXBUFFER, Format); FAILED(hr)) return hr;
        *ppIndexBuffer = new IndexBuffer(*this, Length, Usage, Format, Pool);
        return D3D_OK;
    });
}

// The program gives no pool, so D3DPOOL_DEFAULT is fixed, checkPool is not needed and the
// out-of-memory code is a constant. The unnamed argument is the multisample quality, which means
// nothing while multisampling is refused. Any non-zero Lockable counts as true.
HRESULT Device::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD,
                                   BOOL Lockable, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) {
    static constexpr const char* kFunction = "IDirect3DDevice9::CreateRenderTarget";
    return kernel::guardCall(kFunction, D3DERR_OUTOFVIDEOMEMORY, [&]() -> HRESULT {
        if (HRESULT hr = checkOutPointer(kFunction, ppSurface, pSharedHandle); FAILED(hr)) return hr;
        *ppSurface = nullptr;
        if (HRESULT hr = checkSize(kFunction, Width, Height); FAILED(hr)) return hr;
        // Every type but D3DMULTISAMPLE_NONE fails, D3DMULTISAMPLE_NONMASKABLE included, so
        // surfaceDesc can write NONE without losing what was asked for.
        if (MultiSample != D3DMULTISAMPLE_NONE) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "multisampled surfaces are not implemented");
        }
        if (HRESULT hr = checkFormat(kFunction, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, Format); FAILED(hr)) return hr;
        *ppSurface = new Surface(*this, surfaceDesc(Width, Height, Format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT),
                                 Lockable != FALSE, 1);
        return D3D_OK;
    });
}

// The two unnamed arguments, multisample quality and the discard flag, have no effect on the
// surface made.
HRESULT Device::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                          DWORD, BOOL, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) {
    static constexpr const char* kFunction = "IDirect3DDevice9::CreateDepthStencilSurface";
    return kernel::guardCall(kFunction, D3DERR_OUTOFVIDEOMEMORY, [&]() -> HRESULT {
        if (HRESULT hr = checkOutPointer(kFunction, ppSurface, pSharedHandle); FAILED(hr)) return hr;
        *ppSurface = nullptr;
        if (HRESULT hr = checkSize(kFunction, Width, Height); FAILED(hr)) return hr;
        if (MultiSample != D3DMULTISAMPLE_NONE) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "multisampled surfaces are not implemented");
        }
        if (HRESULT hr = checkFormat(kFunction, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, Format); FAILED(hr)) return hr;
        // None of the depth formats offered is a lockable one.
        *ppSurface =
            new Surface(*this, surfaceDesc(Width, Height, Format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT), false, 1);
        return D3D_OK;
    });
}

// The surface gets no usage bits and is made lockable in whichever pool it lands.
HRESULT Device::CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                            IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) {
    static constexpr const char* kFunction = "IDirect3DDevice9::CreateOffscreenPlainSurface";
    return kernel::guardCall(kFunction, outOfMemoryFor(Pool), [&]() -> HRESULT {
        if (HRESULT hr = checkOutPointer(kFunction, ppSurface, pSharedHandle); FAILED(hr)) return hr;
        *ppSurface = nullptr;
        if (HRESULT hr = checkSize(kFunction, Width, Height); FAILED(hr)) return hr;
        // This has to be tested here because checkPool accepts the managed pool when the usage is
        // 0.
        if (Pool == D3DPOOL_MANAGED) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "offscreen plain surfaces cannot be managed");
        }
        // With a usage of 0 the pairing rules cannot fire; what remains is the test that the pool
        // exists.
        if (HRESULT hr = checkPool(kFunction, Pool, 0); FAILED(hr)) return hr;
        if (HRESULT hr = checkFormat(kFunction, 0, D3DRTYPE_SURFACE, Format); FAILED(hr)) return hr;
        *ppSurface = new Surface(*this, surfaceDesc(Width, Height, Format, 0, Pool), true, 1);
        return D3D_OK;
    });
}

// Turns a program's interface pointer into this device's own Surface, or null. Null comes back for
// a null argument, for an implementation of the interface that is not a Surface, and for a surface
// made by another Device, so callers cannot tell these cases apart. No reference is added.
Surface* Device::ownSurface(IDirect3DSurface9* surface) const {
    auto* ours = dynamic_cast<Surface*>(surface);
    return ours != nullptr && &ours->device() == this ? ours : nullptr;
}

// Copies a render target into system memory byte for byte, without conversion, stretching or a
// partial rectangle. The checks before the copy exist to make that plain copy valid.
HRESULT Device::GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) {
    static constexpr const char* kFunction = "IDirect3DDevice9::GetRenderTargetData";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        Surface* source = ownSurface(pRenderTarget);
        Surface* destination = ownSurface(pDestSurface);
        if (source == nullptr || destination == nullptr) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "both surfaces must be surfaces of this device");
        }
        if (!source->isRenderTarget())
            return failCall(D3DERR_INVALIDCALL, kFunction, "the source is not a render target");
        if (destination->desc().Pool != D3DPOOL_SYSTEMMEM) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "the destination is not in D3DPOOL_SYSTEMMEM");
        }
        const D3DSURFACE_DESC& from = source->desc();
        const D3DSURFACE_DESC& to = destination->desc();
        // Equal size and format are what let the copy below run without looking at rows or pixels:
        // a 640x480 target needs a 640x480 destination of the same format, even where another
        // format has equally wide pixels.
        if (from.Width != to.Width || from.Height != to.Height || from.Format != to.Format) {
            return failCall(D3DERR_INVALIDCALL, kFunction,
                            "the surfaces differ in size or format (" + number(from.Width) + "x" + number(from.Height) +
                                " format " + number(from.Format) + " against " + number(to.Width) + "x" +
                                number(to.Height) + " format " + number(to.Format) + ")");
        }
        // Drawing may still be queued, and the source bytes are complete once it has finished.
        // Waiting comes after the checks, so a refused call does not force the queue to drain.
        flushEngine();
        const raster::Image& image = *source->image();
        raster::Image& target = *destination->image();
        // The length comes from the source alone; the destination must have at least as many
        // bytes, which rests on the size and format comparison above.
        std::copy(image.bytes.begin(), image.bytes.end(), target.bytes.begin());
        return D3D_OK;
    });
}

// readElements fills the vector and reports through its string: empty means success, anything else
// is the reason passed on to the caller. The result variable is null by then, so a refused
// declaration leaves null behind.
HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                        IDirect3DVertexDeclaration9** ppDecl) {
    static constexpr const char* kFunction = "IDirect3DDevice9::CreateVertexDeclaration";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (pVertexElements == nullptr || ppDecl == nullptr) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "null element or declaration pointer");
        }
        *ppDecl = nullptr;
        std::vector<D3DVERTEXELEMENT9> elements;
        if (std::string problem = VertexDeclaration::readElements(pVertexElements, elements); !problem.empty()) {
            return failCall(D3DERR_INVALIDCALL, kFunction, problem);
        }
        // D3DDECL_END() expands to a braced initialiser, so putting the type in front makes a
        // temporary element. It must be added before the vector is moved into the declaration,
        // after which the local vector is no longer to be used.
        elements.push_back(D3DVERTEXELEMENT9 D3DDECL_END());
        *ppDecl = new VertexDeclaration(*this, std::move(elements));
        return D3D_OK;
    });
}

// Makes a block from the device's current state, with the type turned into a mask that says which
// part of the state it covers.
HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) {
    static constexpr const char* kFunction = "IDirect3DDevice9::CreateStateBlock";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (ppSB == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null state block pointer");
        *ppSB = nullptr;
        if (Type != D3DSBT_ALL && Type != D3DSBT_PIXELSTATE && Type != D3DSBT_VERTEXSTATE) {
            return failCall(D3DERR_INVALIDCALL, kFunction,
                            "state block type " + number(static_cast<UINT>(Type)) + " does not exist");
        }
        // A block cannot be created while another is being recorded. The result has already been
        // set to null at this point, as it has for an unknown type.
        if (recording_) return failCall(D3DERR_INVALIDCALL, kFunction, "a state block is being recorded");
        *ppSB = new StateBlock(*this, maskOfBlockType(Type), *state_);
        return D3D_OK;
    });
}

// Both shader calls pass the device and the arguments on untouched, null pointers included, and
// return the helper's result. Unlike the other creating calls, they do no checking and set up no
// guard at this level.
HRESULT Device::CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) {
    return createVertexShaderFromTokens(this, pFunction, ppShader);
}

HRESULT Device::CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) {
    return createPixelShaderFromTokens(this, pFunction, ppShader);
}

}  // namespace platform::d3d9
