// State setters and getters, and state block recording. Setters check their
// arguments against the state tables, write the device's state (or the block
// being recorded) and mark what they wrote; getters read the device's state.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/d3d9/call_report.h"
#include "platform/d3d9/device_caps.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/program_shaders.h"
#include "platform/d3d9/state_block.h"
#include "platform/kernel/call_boundary.h"

namespace platform::d3d9 {
namespace {

// Takes an unsigned value, so a negative number passed here would print as a huge one;
// SetScissorRect calls std::to_string itself for its signed corners.
std::string number(UINT value) { return std::to_string(value); }

// Accepts indices 0 to limit - 1. With a limit of 16, index 15 passes and 16 is refused with the
// text "0 to 15". The limit must be at least 1, since limit - 1 would wrap round for 0.
HRESULT checkRange(const char* function, const char* what, UINT index, UINT limit) {
    if (index < limit) return D3D_OK;
    return failCall(D3DERR_INVALIDCALL, function,
                    std::string(what) + " " + number(index) + " does not exist (0 to " + number(limit - 1) + ")");
}

// Shared by the constant setters, where data is the source, and the float getters, where it is the
// destination. A null pointer is refused even for a count of 0; with a valid pointer a count of 0
// passes and the copy moves nothing.
HRESULT checkRegisters(const char* function, UINT start, UINT count, UINT limit, const void* data) {
    if (data == nullptr) return failCall(D3DERR_INVALIDCALL, function, "null constant data");
    // Compares count with the room left rather than adding start and count, because the unsigned
    // sum could wrap: start 4 with count 0xFFFFFFFF adds up to 3. The first test keeps limit -
    // start from wrapping in its turn. With 256 registers and start 250, a count of 6 fits and 7
    // is refused.
    if (start > limit || count > limit - start) {
        return failCall(D3DERR_INVALIDCALL, function,
                        "registers " + number(start) + " to " + number(start + count) + " lie beyond the " +
                            number(limit) + " registers");
    }
    return D3D_OK;
}

// Copies whole registers into a flat array in which each register takes width values, 4 for floats
// and integers and 1 for booleans. The array and the source must have the same element type, as
// both settle T. Callers run checkRegisters first: the copy itself has no bounds check.
template <typename T, std::size_t N, std::size_t Bits>
void writeRegisters(std::array<T, N>& target, std::bitset<Bits>* marks, UINT start, UINT count, const T* data,
                    int width) {
    // Both offsets are in values, not registers: start 2, count 3 and width 4 copy 12 values into
    // elements 8 to 19.
    std::copy(data, data + static_cast<std::size_t>(count) * width, target.begin() + start * width);
    // Marks count registers, not values, so the same example sets bits 2, 3 and 4. A null marks
    // pointer means that no block is being recorded.
    if (marks != nullptr) {
        for (UINT r = start; r < start + count; ++r) marks->set(r);
    }
}

}  // namespace

// Shows the pattern the state setters share: check the arguments, write through writableState,
// then mark the write if recordingMask gives a mask. The check comes first so that a refused call
// changes neither the values nor the mask.
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    return kernel::guardCall("IDirect3DDevice9::SetRenderState", [&]() -> HRESULT {
        // The check functions answer with a text that is empty when the arguments are good.
        // Passing this check is also what allows State to serve as an index in the lines below.
        if (std::string problem = checkRenderState(State, Value); !problem.empty()) {
            return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::SetRenderState", problem);
        }
        writableState().renderStates[State] = Value;
        // recordingMask is null outside a recording. Inside one, the value and its mark must go
        // together, since EndStateBlock builds the block from both.
        if (StateMask* mask = recordingMask()) mask->renderStates.set(State);
        // An unhonoured value is still stored, so GetRenderState gives it back. The report is made
        // once per state, not per value: a second unhonoured value for the same state adds no
        // line.
        if (const char* name = unhonouredRenderState(State, Value); name && !reportedRenderStates_[State]) {
            reportedRenderStates_.set(State);
            // Called for its report alone: the result is dropped and the setter goes on to return
            // D3D_OK.
            failCall(D3D_OK, "IDirect3DDevice9::SetRenderState",
                     std::string(name) + " is taken but not honoured: draws ignore its value " + number(Value));
        }
        return D3D_OK;
    });
}

// Reads state_, the device's own state, even while a block is being recorded. A value set during
// the recording therefore does not show here, because the setter wrote it to the block.
HRESULT Device::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
    static constexpr const char* kFunction = "IDirect3DDevice9::GetRenderState";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (pValue == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null value pointer");
        // Keeps an unknown state from indexing past the table; the caller's value is left
        // untouched when the call is refused.
        if (!isRenderState(State)) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "render state " + number(State) + " does not exist");
        }
        *pValue = state_->renderStates[State];
        return D3D_OK;
    });
}

// Stage states are kept per stage and type. Stage and Type are both checked before either is used
// as an index, and the mask has one set of type bits for each stage.
HRESULT Device::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
    static constexpr const char* kFunction = "IDirect3DDevice9::SetTextureStageState";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (HRESULT hr = checkRange(kFunction, "texture stage", Stage, kStageCount); FAILED(hr)) return hr;
        if (std::string problem = checkStageState(Type, Value); !problem.empty()) {
            return failCall(D3DERR_INVALIDCALL, kFunction, problem);
        }
        writableState().stageStates[Stage][Type] = Value;
        if (StateMask* mask = recordingMask()) mask->stageStates[Stage].set(Type);
        // The reported flags are indexed by Type alone, so an unhonoured state set on stage 0 and
        // then on stage 1 is reported for stage 0 and passes silently on stage 1.
        if (const char* name = unhonouredStageState(Type, Value); name && !reportedStageStates_[Type]) {
            reportedStageStates_.set(Type);
            failCall(D3D_OK, kFunction,
                     std::string(name) + " is taken but not honoured: draws ignore its value " + number(Value));
        }
        return D3D_OK;
    });
}

// Checks the pointer, then the stage, then the type, and writes the result after all three have
// passed. As in GetRenderState, the answer comes from the device and not from a recording.
HRESULT Device::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) {
    static constexpr const char* kFunction = "IDirect3DDevice9::GetTextureStageState";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (pValue == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null value pointer");
        if (HRESULT hr = checkRange(kFunction, "texture stage", Stage, kStageCount); FAILED(hr)) return hr;
        if (!isStageState(Type)) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "texture stage state " + number(Type) + " does not exist");
        }
        *pValue = state_->stageStates[Stage][Type];
        return D3D_OK;
    });
}

// Bounded by kSamplerCount, the limit SetTexture uses too, and not by the kStageCount limit of the
// texture stage states. The mark is made per sampler and per type, so a block can hold one setting
// of a sampler without the others.
HRESULT Device::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
    static constexpr const char* kFunction = "IDirect3DDevice9::SetSamplerState";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (HRESULT hr = checkRange(kFunction, "sampler", Sampler, kSamplerCount); FAILED(hr)) return hr;
        if (std::string problem = checkSamplerState(Type, Value); !problem.empty()) {
            return failCall(D3DERR_INVALIDCALL, kFunction, problem);
        }
        writableState().samplerStates[Sampler][Type] = Value;
        if (StateMask* mask = recordingMask()) mask->samplerStates[Sampler].set(Type);
        return D3D_OK;
    });
}

// Both indices are checked before the table is read, and a refused call leaves the caller's value
// as it was.
HRESULT Device::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) {
    static constexpr const char* kFunction = "IDirect3DDevice9::GetSamplerState";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (pValue == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null value pointer");
        if (HRESULT hr = checkRange(kFunction, "sampler", Sampler, kSamplerCount); FAILED(hr)) return hr;
        if (!isSamplerState(Type)) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "sampler state " + number(Type) + " does not exist");
        }
        *pValue = state_->samplerStates[Sampler][Type];
        return D3D_OK;
    });
}

// A null texture is a valid argument and empties the slot. Although the parameter is called Stage,
// it is checked as a sampler index, so it can go as far as the sampler states do.
HRESULT Device::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
    static constexpr const char* kFunction = "IDirect3DDevice9::SetTexture";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (HRESULT hr = checkRange(kFunction, "sampler", Stage, kSamplerCount); FAILED(hr)) return hr;
        SampledTexture* texture = nullptr;
        if (pTexture != nullptr) {
            // The cast yields null for an object that is not one of this library's sampled
            // textures, and the device comparison turns away textures made by another device. Both
            // tests run before the slot is written, so a refused call keeps the earlier texture
            // bound.
            texture = dynamic_cast<SampledTexture*>(pTexture);
            if (texture == nullptr || &texture->device() != this) {
                return failCall(D3DERR_INVALIDCALL, kFunction, "the texture is not a texture of this device");
            }
        }
        writableState().textures[Stage] = Bound<SampledTexture>(texture);
        if (StateMask* mask = recordingMask()) mask->textures.set(Stage);
        return D3D_OK;
    });
}

// Clears the result before the range check, so the caller finds null after a bad index as well as
// for an empty slot; the return code tells the two apart. A texture handed out carries a reference
// that the caller must release.
HRESULT Device::GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) {
    static constexpr const char* kFunction = "IDirect3DDevice9::GetTexture";
    if (ppTexture == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null texture pointer");
    *ppTexture = nullptr;
    if (HRESULT hr = checkRange(kFunction, "sampler", Stage, kSamplerCount); FAILED(hr)) return hr;
    if (SampledTexture* texture = state_->textures[Stage].get()) {
        *ppTexture = texture->baseTexture();
        (*ppTexture)->AddRef();
    }
    return D3D_OK;
}

// The transform types are sparse numbers (view is 2, the first world matrix 256), so transformSlot
// turns them into a dense index, negative for a type it does not know. The matrix and its mark
// both use that slot, never the type itself.
HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
    static constexpr const char* kFunction = "IDirect3DDevice9::SetTransform";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (pMatrix == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null matrix pointer");
        const int slot = transformSlot(State);
        if (slot < 0) return failCall(D3DERR_INVALIDCALL, kFunction, "transform " + number(State) + " does not exist");
        writableState().transforms[slot] = *pMatrix;
        if (StateMask* mask = recordingMask()) mask->transforms.set(slot);
        return D3D_OK;
    });
}

// Must look the matrix up through the same transformSlot mapping as SetTransform. An unknown type
// is refused before the negative slot can be used as an index.
HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) {
    static constexpr const char* kFunction = "IDirect3DDevice9::GetTransform";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (pMatrix == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null matrix pointer");
        const int slot = transformSlot(State);
        if (slot < 0) return failCall(D3DERR_INVALIDCALL, kFunction, "transform " + number(State) + " does not exist");
        *pMatrix = state_->transforms[slot];
        return D3D_OK;
    });
}

// The viewport is checked against the render target bound at the time of the call, also while a
// block is being recorded. A viewport meant for a new target must therefore be set after
// SetRenderTarget, which also replaces the viewport.
HRESULT Device::SetViewport(const D3DVIEWPORT9* pViewport) {
    static constexpr const char* kFunction = "IDirect3DDevice9::SetViewport";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (pViewport == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null viewport pointer");
        const D3DVIEWPORT9& v = *pViewport;
        const D3DSURFACE_DESC& target = renderTarget_->desc();
        // The corner is tested first so that target.Width - v.X cannot wrap below zero. On a 640
        // pixel wide target with X at 600, a width of 40 fits exactly and 41 is refused. Adding X
        // and Width instead could overflow and let a huge width through.
        const bool inside = v.Width > 0 && v.Height > 0 && v.X < target.Width && v.Y < target.Height &&
                            v.Width <= target.Width - v.X && v.Height <= target.Height - v.Y;
        if (!inside) {
            return failCall(D3DERR_INVALIDCALL, kFunction,
                            "viewport at (" + number(v.X) + ", " + number(v.Y) + ") of " + number(v.Width) + "x" +
                                number(v.Height) + " does not lie within the " + number(target.Width) + "x" +
                                number(target.Height) + " render target");
        }
        // Written as a negated whole so that a NaN is refused: it fails each comparison, which
        // makes the inner condition false. MinZ and MaxZ are not compared with each other, so a
        // reversed range such as 1 to 0 is accepted.
        if (!(v.MinZ >= 0.0f && v.MinZ <= 1.0f && v.MaxZ >= 0.0f && v.MaxZ <= 1.0f)) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "the depth range must lie within 0 to 1");
        }
        writableState().viewport = v;
        if (StateMask* mask = recordingMask()) mask->viewport = true;
        return D3D_OK;
    });
}

// After SetRenderTarget this gives the full area of the new target with depth 0 to 1, until
// SetViewport changes it.
HRESULT Device::GetViewport(D3DVIEWPORT9* pViewport) {
    if (pViewport == nullptr) {
        return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::GetViewport", "null viewport pointer");
    }
    *pViewport = state_->viewport;
    return D3D_OK;
}

// Unlike the viewport, the rectangle is not compared with the render target here; the test covers
// just the signs of its left and top and the order of its edges. Left 10 and right 10 pass as an
// empty rectangle, while right 9 is refused.
HRESULT Device::SetScissorRect(const RECT* pRect) {
    static constexpr const char* kFunction = "IDirect3DDevice9::SetScissorRect";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (pRect == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null rectangle pointer");
        const RECT& r = *pRect;
        // An empty rectangle is allowed (it lets nothing through); one beyond
        // the target is cut to it when drawing.
        if (r.left < 0 || r.top < 0 || r.right < r.left || r.bottom < r.top) {
            return failCall(D3DERR_INVALIDCALL, kFunction,
                            "rectangle (" + std::to_string(r.left) + ", " + std::to_string(r.top) + ") - (" +
                                std::to_string(r.right) + ", " + std::to_string(r.bottom) +
                                ") has a negative corner or its right or bottom edge before its left or top one");
        }
        writableState().scissorRect = r;
        if (StateMask* mask = recordingMask()) mask->scissorRect = true;
        return D3D_OK;
    });
}

// Gives the rectangle as it was set, which may reach beyond the render target, since the setter
// does not trim it.
HRESULT Device::GetScissorRect(RECT* pRect) {
    if (pRect == nullptr) {
        return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::GetScissorRect", "null rectangle pointer");
    }
    *pRect = state_->scissorRect;
    return D3D_OK;
}

// The structure is copied whole and its values are not checked, so the caller may reuse or free
// its own copy after the call.
HRESULT Device::SetMaterial(const D3DMATERIAL9* pMaterial) {
    return kernel::guardCall("IDirect3DDevice9::SetMaterial", [&]() -> HRESULT {
        if (pMaterial == nullptr) {
            return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::SetMaterial", "null material pointer");
        }
        writableState().material = *pMaterial;
        if (StateMask* mask = recordingMask()) mask->material = true;
        return D3D_OK;
    });
}

// Reads the device's material, not one that is being recorded.
HRESULT Device::GetMaterial(D3DMATERIAL9* pMaterial) {
    if (pMaterial == nullptr) {
        return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::GetMaterial", "null material pointer");
    }
    *pMaterial = state_->material;
    return D3D_OK;
}

// Lights live in a map keyed by the caller's index, so indices need not be close together and have
// no upper limit here. Setting a light that already exists replaces its description and leaves its
// enabled flag alone.
HRESULT Device::SetLight(DWORD Index, const D3DLIGHT9* pLight) {
    static constexpr const char* kFunction = "IDirect3DDevice9::SetLight";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (pLight == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null light pointer");
        // checkLight describes the problem without knowing the index, so the index is put in front
        // of its text here.
        if (std::string problem = checkLight(*pLight); !problem.empty()) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "light " + number(Index) + ": " + problem);
        }
        writableState().lights[Index].light = *pLight;
        if (StateMask* mask = recordingMask()) mask->lights.insert(Index);
        return D3D_OK;
    });
}

// Looks the light up with find rather than the subscript operator, which would add an entry for an
// index nobody has used. An index that went through LightEnable alone is found too, as that call
// creates the entry.
HRESULT Device::GetLight(DWORD Index, D3DLIGHT9* pLight) {
    static constexpr const char* kFunction = "IDirect3DDevice9::GetLight";
    if (pLight == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null light pointer");
    const auto found = state_->lights.find(Index);
    if (found == state_->lights.end()) {
        return failCall(D3DERR_INVALIDCALL, kFunction, "light " + number(Index) + " has not been set");
    }
    *pLight = found->second.light;
    return D3D_OK;
}

// Switches a light on or off and keeps its description. The same mark covers the description and
// the flag, so a recorded block holds the light as one unit.
HRESULT Device::LightEnable(DWORD Index, BOOL Enable) {
    static constexpr const char* kFunction = "IDirect3DDevice9::LightEnable";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        DeviceState& state = writableState();
        // The limit applies to switching on; switching off skips the count. It is tested before
        // try_emplace, so a refused call leaves no new entry behind.
        if (Enable != FALSE) {
            const auto found = state.lights.find(Index);
            // A light that is already on must not count as one more: with the limit reached,
            // enabling it again succeeds, while enabling a different light is refused.
            const bool alreadyOn = found != state.lights.end() && found->second.enabled;
            const auto on = std::count_if(state.lights.begin(), state.lights.end(),
                                          [](const auto& entry) { return entry.second.enabled; });
            if (!alreadyOn && static_cast<DWORD>(on) >= kMaxActiveLights) {
                return failCall(D3DERR_INVALIDCALL, kFunction,
                                "light " + number(Index) + ": " + number(kMaxActiveLights) +
                                    " lights are enabled already, the most the device lights at once");
            }
        }
        // Enabling a light never set makes the platform's default light.
        auto [slot, made] = state.lights.try_emplace(Index);
        // try_emplace leaves an existing entry as it is, and made is true just for a new one, so a
        // description given earlier through SetLight is not overwritten. Disabling an unknown
        // index also comes through here and leaves a default light that is off.
        if (made) slot->second.light = defaultLight();
        slot->second.enabled = Enable != FALSE;
        if (StateMask* mask = recordingMask()) mask->lights.insert(Index);
        return D3D_OK;
    });
}

// Fails for an index that neither SetLight nor LightEnable has touched, instead of answering
// FALSE. The stored flag is turned back into the platform's TRUE or FALSE.
HRESULT Device::GetLightEnable(DWORD Index, BOOL* pEnable) {
    static constexpr const char* kFunction = "IDirect3DDevice9::GetLightEnable";
    if (pEnable == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null pointer");
    const auto found = state_->lights.find(Index);
    if (found == state_->lights.end()) {
        return failCall(D3DERR_INVALIDCALL, kFunction, "light " + number(Index) + " has not been set");
    }
    *pEnable = found->second.enabled ? TRUE : FALSE;
    return D3D_OK;
}

// Binds buffer, offset and stride together under one mark per stream. The stride is stored without
// a check. A null buffer unbinds the stream, yet the offset and stride passed with it are still
// stored.
HRESULT Device::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                UINT Stride) {
    static constexpr const char* kFunction = "IDirect3DDevice9::SetStreamSource";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (HRESULT hr = checkRange(kFunction, "stream", StreamNumber, kStreamCount); FAILED(hr)) return hr;
        VertexBuffer* buffer = nullptr;
        if (pStreamData != nullptr) {
            // The same ownership test as in SetTexture: null from the cast means a foreign object,
            // and the device comparison rejects a buffer of another device.
            buffer = dynamic_cast<VertexBuffer*>(pStreamData);
            if (buffer == nullptr || &buffer->device() != this) {
                return failCall(D3DERR_INVALIDCALL, kFunction, "the buffer is not a vertex buffer of this device");
            }
            // An offset equal to the size is accepted: for a 100-byte buffer 100 passes, leaving
            // no bytes to read, and 101 is refused. The test sits inside the null check because it
            // needs a buffer to measure.
            if (OffsetInBytes > buffer->bytes().size()) {
                return failCall(D3DERR_INVALIDCALL, kFunction,
                                "offset " + number(OffsetInBytes) + " lies beyond the " +
                                    number(static_cast<UINT>(buffer->bytes().size())) + "-byte buffer");
            }
        }
        StreamBinding& binding = writableState().streams[StreamNumber];
        binding.buffer = Bound<VertexBuffer>(buffer);
        binding.offset = OffsetInBytes;
        binding.stride = Stride;
        if (StateMask* mask = recordingMask()) mask->streams.set(StreamNumber);
        return D3D_OK;
    });
}

// All three result pointers are required. On a bad stream number the buffer result is null, but
// the offset and stride are left unwritten; on success both are filled in even if no buffer is
// bound.
HRESULT Device::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                                UINT* pStride) {
    static constexpr const char* kFunction = "IDirect3DDevice9::GetStreamSource";
    if (ppStreamData == nullptr || pOffsetInBytes == nullptr || pStride == nullptr) {
        return failCall(D3DERR_INVALIDCALL, kFunction, "null result pointer");
    }
    *ppStreamData = nullptr;
    if (HRESULT hr = checkRange(kFunction, "stream", StreamNumber, kStreamCount); FAILED(hr)) return hr;
    const StreamBinding& binding = state_->streams[StreamNumber];
    if (binding.buffer) {
        // The reference taken here belongs to the caller, who must release it; the binding stays
        // in place.
        binding.buffer->AddRef();
        *ppStreamData = binding.buffer.get();
    }
    *pOffsetInBytes = binding.offset;
    *pStride = binding.stride;
    return D3D_OK;
}

// A null buffer unbinds the current one. The object is checked before writableState is touched, so
// a refused buffer leaves the earlier binding in force.
HRESULT Device::SetIndices(IDirect3DIndexBuffer9* pIndexData) {
    return kernel::guardCall("IDirect3DDevice9::SetIndices", [&]() -> HRESULT {
        IndexBuffer* buffer = nullptr;
        if (pIndexData != nullptr) {
            buffer = dynamic_cast<IndexBuffer*>(pIndexData);
            if (buffer == nullptr || &buffer->device() != this) {
                return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::SetIndices",
                                "the buffer is not an index buffer of this device");
            }
        }
        writableState().indices = Bound<IndexBuffer>(buffer);
        if (StateMask* mask = recordingMask()) mask->indices = true;
        return D3D_OK;
    });
}

// Answers D3D_OK with a null result when no index buffer is bound; otherwise the caller receives a
// reference to release.
HRESULT Device::GetIndices(IDirect3DIndexBuffer9** ppIndexData) {
    if (ppIndexData == nullptr) {
        return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::GetIndices", "null buffer pointer");
    }
    *ppIndexData = nullptr;
    if (IndexBuffer* buffer = state_->indices.get()) {
        buffer->AddRef();
        *ppIndexData = buffer;
    }
    return D3D_OK;
}

// The vertex format is held either as a declaration or as a format code, and setting one clears
// the other. A null declaration is accepted and clears the code as well, leaving the device with
// neither.
HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) {
    return kernel::guardCall("IDirect3DDevice9::SetVertexDeclaration", [&]() -> HRESULT {
        VertexDeclaration* declaration = nullptr;
        if (pDecl != nullptr) {
            declaration = dynamic_cast<VertexDeclaration*>(pDecl);
            if (declaration == nullptr || &declaration->device() != this) {
                return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::SetVertexDeclaration",
                                "the declaration is not a declaration of this device");
            }
        }
        DeviceState& state = writableState();
        state.declaration = Bound<VertexDeclaration>(declaration);
        state.fvf = 0;
        // One mark stands for both the declaration and the code, so a block that records either
        // also records that the other was cleared.
        if (StateMask* mask = recordingMask()) mask->vertexFormat = true;
        return D3D_OK;
    });
}

// Gives null with D3D_OK after SetFVF, because that call drops the declaration and builds none to
// take its place.
HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) {
    if (ppDecl == nullptr) {
        return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::GetVertexDeclaration", "null declaration pointer");
    }
    *ppDecl = nullptr;
    if (VertexDeclaration* declaration = state_->declaration.get()) {
        declaration->AddRef();
        *ppDecl = declaration;
    }
    return D3D_OK;
}

// The counterpart of SetVertexDeclaration: it stores the code and clears the declaration. Both
// setters must keep this up, or the state would hold two formats at once.
HRESULT Device::SetFVF(DWORD FVF) {
    return kernel::guardCall("IDirect3DDevice9::SetFVF", [&]() -> HRESULT {
        // Code 0 is let through before the lookup, since it means no format code; any other code
        // must yield at least one vertex element. The error text shows the code in decimal, so
        // 0x142 appears as 322.
        if (FVF != 0 && raster::elementsFromFvf(FVF).empty()) {
            return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::SetFVF",
                            "vertex format code " + number(FVF) + " is not one the device reads");
        }
        DeviceState& state = writableState();
        state.fvf = FVF;
        state.declaration = {};
        if (StateMask* mask = recordingMask()) mask->vertexFormat = true;
        return D3D_OK;
    });
}

// Gives 0 while a declaration is in use, as SetVertexDeclaration resets the code.
HRESULT Device::GetFVF(DWORD* pFVF) {
    if (pFVF == nullptr) return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::GetFVF", "null code pointer");
    *pFVF = state_->fvf;
    return D3D_OK;
}

// Builds the binding in a local and moves it in at the end, so a refused shader leaves the bound
// one untouched. With a null shader the binding stays empty, and storing it unbinds the current
// shader.
HRESULT Device::SetVertexShader(IDirect3DVertexShader9* pShader) {
    return kernel::guardCall("IDirect3DDevice9::SetVertexShader", [&]() -> HRESULT {
        ShaderBinding<IDirect3DVertexShader9> binding;
        if (pShader != nullptr) {
            ProgramShaderObject* ours = programShaderOf(pShader);
            if (ours == nullptr) {
                return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::SetVertexShader",
                                "the shader carries no program this device runs");
            }
            // A shader whose device() is null is tied to no device and is accepted; one tied to a
            // different device is refused.
            if (ours->device() != nullptr && ours->device() != this) {
                return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::SetVertexShader",
                                "the shader belongs to another device");
            }
            // The three fields must describe the same shader: object is the caller's own pointer,
            // which GetVertexShader hands back, while hold and executable come from the program
            // object found behind it.
            binding.object = pShader;
            binding.hold = Bound<ProgramShaderObject>(ours);
            binding.executable = ours->executable();
        }
        writableState().vertexShader = std::move(binding);
        if (StateMask* mask = recordingMask()) mask->vertexShader = true;
        return D3D_OK;
    });
}

// Hands back the pointer that was passed to SetVertexShader, with a reference added for the
// caller, or null with D3D_OK when none is bound.
HRESULT Device::GetVertexShader(IDirect3DVertexShader9** ppShader) {
    if (ppShader == nullptr) {
        return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::GetVertexShader", "null shader pointer");
    }
    *ppShader = state_->vertexShader.object;
    if (*ppShader != nullptr) (*ppShader)->AddRef();
    return D3D_OK;
}

// Follows the same steps as SetVertexShader with its own binding and mark, so the two shaders are
// set and recorded independently.
HRESULT Device::SetPixelShader(IDirect3DPixelShader9* pShader) {
    return kernel::guardCall("IDirect3DDevice9::SetPixelShader", [&]() -> HRESULT {
        ShaderBinding<IDirect3DPixelShader9> binding;
        if (pShader != nullptr) {
            ProgramShaderObject* ours = programShaderOf(pShader);
            if (ours == nullptr) {
                return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::SetPixelShader",
                                "the shader carries no program this device runs");
            }
            if (ours->device() != nullptr && ours->device() != this) {
                return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::SetPixelShader",
                                "the shader belongs to another device");
            }
            binding.object = pShader;
            binding.hold = Bound<ProgramShaderObject>(ours);
            binding.executable = ours->executable();
        }
        writableState().pixelShader = std::move(binding);
        if (StateMask* mask = recordingMask()) mask->pixelShader = true;
        return D3D_OK;
    });
}

// As in GetVertexShader, a null result is a valid answer and a non-null one must be released by
// the caller.
HRESULT Device::GetPixelShader(IDirect3DPixelShader9** ppShader) {
    if (ppShader == nullptr) {
        return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::GetPixelShader", "null shader pointer");
    }
    *ppShader = state_->pixelShader.object;
    if (*ppShader != nullptr) (*ppShader)->AddRef();
    return D3D_OK;
}

// Counts are in registers of four floats, so pConstantData must hold 4 * Vector4fCount values.
// checkRegisters can verify the register range but not the length of the caller's array.
HRESULT Device::SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) {
    return kernel::guardCall("IDirect3DDevice9::SetVertexShaderConstantF", [&]() -> HRESULT {
        if (HRESULT hr = checkRegisters("IDirect3DDevice9::SetVertexShaderConstantF", StartRegister, Vector4fCount,
                                        kVertexFloatRegisters, pConstantData);
            FAILED(hr)) {
            return hr;
        }
        StateMask* mask = recordingMask();
        // The mask is passed as a pointer to its register bits, or null when nothing is being
        // recorded. Values and marks cover the same registers, so a block holds just the registers
        // that were written during the recording.
        writeRegisters(writableState().vertexConstants.floats, mask ? &mask->vertexFloats : nullptr, StartRegister,
                       Vector4fCount, pConstantData, 4);
        return D3D_OK;
    });
}

// The destination needs room for four floats per register. Registers come from the device's state,
// so constants set during a recording are not seen here.
HRESULT Device::GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) {
    if (HRESULT hr = checkRegisters("IDirect3DDevice9::GetVertexShaderConstantF", StartRegister, Vector4fCount,
                                    kVertexFloatRegisters, pConstantData);
        FAILED(hr)) {
        return hr;
    }
    const auto& floats = state_->vertexConstants.floats;
    // The range check above keeps both ends inside the array: start 2 and count 3 read elements 8
    // to 19, the element at 20 being the excluded end.
    std::copy(floats.begin() + StartRegister * 4, floats.begin() + (StartRegister + Vector4fCount) * 4, pConstantData);
    return D3D_OK;
}

// Integer registers hold four values each, like the float ones, but have their own array, limit
// and marks; writing integer register 0 leaves float register 0 alone.
HRESULT Device::SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) {
    return kernel::guardCall("IDirect3DDevice9::SetVertexShaderConstantI", [&]() -> HRESULT {
        if (HRESULT hr = checkRegisters("IDirect3DDevice9::SetVertexShaderConstantI", StartRegister, Vector4iCount,
                                        kIntegerRegisters, pConstantData);
            FAILED(hr)) {
            return hr;
        }
        StateMask* mask = recordingMask();
        writeRegisters(writableState().vertexConstants.integers, mask ? &mask->vertexIntegers : nullptr, StartRegister,
                       Vector4iCount, pConstantData, 4);
        return D3D_OK;
    });
}

// A boolean register holds a single value, hence the width of 1: three registers take three BOOLs.
// The values are copied as they come, so a non-zero value other than TRUE is kept and not turned
// into 1.
HRESULT Device::SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) {
    return kernel::guardCall("IDirect3DDevice9::SetVertexShaderConstantB", [&]() -> HRESULT {
        if (HRESULT hr = checkRegisters("IDirect3DDevice9::SetVertexShaderConstantB", StartRegister, BoolCount,
                                        kBooleanRegisters, pConstantData);
            FAILED(hr)) {
            return hr;
        }
        StateMask* mask = recordingMask();
        writeRegisters(writableState().vertexConstants.booleans, mask ? &mask->vertexBooleans : nullptr, StartRegister,
                       BoolCount, pConstantData, 1);
        return D3D_OK;
    });
}

// Pixel constants have their own array and marks, and their float range is bounded by
// kPixelFloatRegisters instead of the vertex limit. A setter that mixed the two limits could write
// past the array.
HRESULT Device::SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) {
    return kernel::guardCall("IDirect3DDevice9::SetPixelShaderConstantF", [&]() -> HRESULT {
        if (HRESULT hr = checkRegisters("IDirect3DDevice9::SetPixelShaderConstantF", StartRegister, Vector4fCount,
                                        kPixelFloatRegisters, pConstantData);
            FAILED(hr)) {
            return hr;
        }
        StateMask* mask = recordingMask();
        writeRegisters(writableState().pixelConstants.floats, mask ? &mask->pixelFloats : nullptr, StartRegister,
                       Vector4fCount, pConstantData, 4);
        return D3D_OK;
    });
}

// Mirrors the vertex getter on the pixel constants, with the pixel float limit; pConstantData must
// have room for 4 * Vector4fCount floats.
HRESULT Device::GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) {
    if (HRESULT hr = checkRegisters("IDirect3DDevice9::GetPixelShaderConstantF", StartRegister, Vector4fCount,
                                    kPixelFloatRegisters, pConstantData);
        FAILED(hr)) {
        return hr;
    }
    const auto& floats = state_->pixelConstants.floats;
    std::copy(floats.begin() + StartRegister * 4, floats.begin() + (StartRegister + Vector4fCount) * 4, pConstantData);
    return D3D_OK;
}

// Shares the kIntegerRegisters limit with the vertex setter, but writes to the pixel constants and
// marks pixelIntegers.
HRESULT Device::SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) {
    return kernel::guardCall("IDirect3DDevice9::SetPixelShaderConstantI", [&]() -> HRESULT {
        if (HRESULT hr = checkRegisters("IDirect3DDevice9::SetPixelShaderConstantI", StartRegister, Vector4iCount,
                                        kIntegerRegisters, pConstantData);
            FAILED(hr)) {
            return hr;
        }
        StateMask* mask = recordingMask();
        writeRegisters(writableState().pixelConstants.integers, mask ? &mask->pixelIntegers : nullptr, StartRegister,
                       Vector4iCount, pConstantData, 4);
        return D3D_OK;
    });
}

// Uses one value per register, as its vertex counterpart does, and the same kBooleanRegisters
// limit.
HRESULT Device::SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) {
    return kernel::guardCall("IDirect3DDevice9::SetPixelShaderConstantB", [&]() -> HRESULT {
        if (HRESULT hr = checkRegisters("IDirect3DDevice9::SetPixelShaderConstantB", StartRegister, BoolCount,
                                        kBooleanRegisters, pConstantData);
            FAILED(hr)) {
            return hr;
        }
        StateMask* mask = recordingMask();
        writeRegisters(writableState().pixelConstants.booleans, mask ? &mask->pixelBooleans : nullptr, StartRegister,
                       BoolCount, pConstantData, 1);
        return D3D_OK;
    });
}

// Takes effect on the device at once, even during a recording: the target is a member of the
// device, not part of the state a block holds, and nothing is marked.
HRESULT Device::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) {
    static constexpr const char* kFunction = "IDirect3DDevice9::SetRenderTarget";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (RenderTargetIndex != 0) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "the device has one render target (index 0)");
        }
        // SetViewport and GetRenderTarget use renderTarget_ without a null test, so this call must
        // never leave it empty.
        if (pRenderTarget == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "render target 0 cannot be unset");
        Surface* surface = ownSurface(pRenderTarget);
        // Both tests are needed: ownSurface gives null for a surface it does not accept, and a
        // surface of this device may still be of a kind that cannot be drawn to.
        if (surface == nullptr || !surface->isRenderTarget()) {
            return failCall(D3DERR_INVALIDCALL, kFunction, "the surface is not a render target of this device");
        }
        renderTarget_ = Bound<Surface>(surface);
        // The platform fits the viewport and the scissor rectangle to the new target.
        const D3DSURFACE_DESC& desc = surface->desc();
        // Writes state_ directly instead of calling writableState. During a recording the latter
        // would put the new sizes into the block and leave the device with a viewport made for the
        // old target. For a 640x480 surface the viewport becomes 640x480 at (0, 0) with depth 0 to
        // 1, even if the same surface was bound before.
        state_->viewport = D3DVIEWPORT9{0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
        state_->scissorRect = RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
        return D3D_OK;
    });
}

// The result is cleared before the index is checked, so a refused index leaves null behind. For
// index 0 the caller gets a reference of its own to release.
HRESULT Device::GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) {
    static constexpr const char* kFunction = "IDirect3DDevice9::GetRenderTarget";
    if (ppRenderTarget == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null surface pointer");
    *ppRenderTarget = nullptr;
    if (RenderTargetIndex != 0) {
        return failCall(D3DERR_INVALIDCALL, kFunction, "the device has one render target (index 0)");
    }
    renderTarget_->AddRef();
    *ppRenderTarget = renderTarget_.get();
    return D3D_OK;
}

// Unlike the render target, the depth/stencil surface may be unset with null. It too is a member
// of the device, so the change applies at once and is not recorded, and the viewport and scissor
// rectangle stay as they are.
HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) {
    return kernel::guardCall("IDirect3DDevice9::SetDepthStencilSurface", [&]() -> HRESULT {
        Surface* surface = nullptr;
        if (pNewZStencil != nullptr) {
            surface = ownSurface(pNewZStencil);
            if (surface == nullptr || !surface->isDepthStencil()) {
                return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::SetDepthStencilSurface",
                                "the surface is not a depth/stencil surface of this device");
            }
        }
        depthStencil_ = Bound<Surface>(surface);
        return D3D_OK;
    });
}

// Reports an unbound surface with D3DERR_NOTFOUND, where the texture and buffer getters answer
// D3D_OK with null; callers have to handle that code apart from real failures.
HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) {
    if (ppZStencilSurface == nullptr) {
        return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::GetDepthStencilSurface", "null surface pointer");
    }
    *ppZStencilSurface = nullptr;
    // No surface is an answer, not a wrong call: no line.
    if (!depthStencil_) return D3DERR_NOTFOUND;
    depthStencil_->AddRef();
    *ppZStencilSurface = depthStencil_.get();
    return D3D_OK;
}

// Starts with a fresh Recording, which receives the state setters' values and marks until
// EndStateBlock. Recordings do not nest: a second call is refused and leaves the running one, with
// what it has gathered, untouched.
HRESULT Device::BeginStateBlock() {
    return kernel::guardCall("IDirect3DDevice9::BeginStateBlock", [&]() -> HRESULT {
        if (recording_) {
            return failCall(D3DERR_INVALIDCALL, "IDirect3DDevice9::BeginStateBlock", "a state block is being recorded");
        }
        recording_ = std::make_unique<Recording>();
        return D3D_OK;
    });
}

// Turns the gathered mask and values into a block for the caller and sends later setter calls back
// to the device's state. A null result pointer is refused before anything else happens, so the
// recording goes on and the call can be repeated.
HRESULT Device::EndStateBlock(IDirect3DStateBlock9** ppSB) {
    static constexpr const char* kFunction = "IDirect3DDevice9::EndStateBlock";
    return kernel::guardCall(kFunction, [&]() -> HRESULT {
        if (ppSB == nullptr) return failCall(D3DERR_INVALIDCALL, kFunction, "null state block pointer");
        *ppSB = nullptr;
        if (!recording_) return failCall(D3DERR_INVALIDCALL, kFunction, "no state block is being recorded");
        // The recording ends only once its block exists: short of memory, it goes on.
        *ppSB = new StateBlock(*this, recording_->mask, recording_->values);
        // Must come after the block is built, which reads the mask and the values out of the
        // recording.
        recording_.reset();
        return D3D_OK;
    });
}

}  // namespace platform::d3d9
