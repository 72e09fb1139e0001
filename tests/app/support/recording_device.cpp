// The recording device and its resources: storage in memory, reference counts
// that hold the device, and the state-block semantics of the platform
// (recording replaces setting; Capture reads the current values of the
// recorded settings; Apply sets them).
#include "recording_device.h"

#include <cstdio>
#include <cstring>

namespace font_test {
namespace {

// Stands in for a Direct3D 9 device by keeping what it is told in memory, where a test can read
// it. Texture, render, stage and sampler settings pass through one routine, which either collects
// them for a state block or logs them and writes them to the map of current values. Buffers and
// textures hand out plain memory when locked, and a draw copies the vertices and the current
// settings it would have used. Calls that break the rules are listed in `misuse`, apart from the
// failures a test orders in advance. Each resource holds a reference to the device while it lives
// and is counted in liveObjects.
std::string hex(std::uintptr_t value) {
    char text[32];
    std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The value is left out of the key, so setting the same state again replaces the old value instead
// of adding an entry.
std::tuple<int, DWORD, DWORD> keyOf(const Setting& s) { return {static_cast<int>(s.kind), s.stage, s.type}; }

}  // namespace

// The kind is used directly as an index, so the names must stay in the order of Setting::Kind.
// Render state 7 set to 1 reads "render(0,7)=0x1".
std::string describe(const Setting& s) {
    static const char* const kinds[] = {"texture", "render", "stage", "sampler"};
    return std::string(kinds[s.kind]) + "(" + std::to_string(s.stage) + "," + std::to_string(s.type) +
           ")=" + hex(s.value);
}

// ---- texture ----

RecordingTexture::RecordingTexture(RecordingDevice& device, UINT w, UINT h, D3DFORMAT f)
    : width(w), height(h), format(f), pitch(static_cast<INT>(w * 2 + 24)), device_(device) {
    // Rows are 24 bytes longer than their texels need: a texture 256 wide has a pitch of 536, not
    // 512. Code that steps by width instead of the returned Pitch puts its rows in the wrong
    // place, and texel then shows it.
    storage.assign(static_cast<std::size_t>(pitch) * h, 0xAB);  // not zero: every texel must be written
    device_.AddRef();
    ++device_.liveObjects;
}

// The device is released last, because the two lines before still use it.
RecordingTexture::~RecordingTexture() {
    device_.forget(this);
    --device_.liveObjects;
    device_.Release();
}

// The count is copied to a local first, since refs no longer exists once the object has deleted
// itself.
ULONG RecordingTexture::Release() {
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
}

// Following the COM rule, the reference added here belongs to the caller, who has to release it.
HRESULT RecordingTexture::GetDevice(IDirect3DDevice9** ppDevice) {
    device_.AddRef();
    *ppDevice = &device_;
    return S_OK;
}

// Reads by the padded pitch: with width 4 the pitch is 32, so texel (3,2) starts at byte 2 * 32 +
// 3 * 2 = 70. The bytes are copied out because the storage is a byte array. Coordinates are not
// checked, so they must lie inside the texture.
std::uint16_t RecordingTexture::texel(UINT x, UINT y) const {
    std::uint16_t value;
    std::memcpy(&value, storage.data() + static_cast<std::size_t>(y) * pitch + x * 2, 2);
    return value;
}

// The description has a fixed pool and usage; what the caller asked for at creation is found in
// textureRequests.
HRESULT RecordingTexture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    if (Level != 0 || !pDesc) return D3DERR_INVALIDCALL;
    *pDesc = D3DSURFACE_DESC{format, D3DRTYPE_TEXTURE, 0, D3DPOOL_MANAGED, D3DMULTISAMPLE_NONE, 0, width, height};
    return S_OK;
}

HRESULT RecordingTexture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    device_.log("texture.LockRect(" + std::to_string(Level) + "," + (pRect ? "rect" : "null") + "," +
                std::to_string(Flags) + ")");
    // A failure ordered by the test comes back before the rules are checked, so it neither counts
    // as misuse nor changes the lock state.
    if (device_.textureLockResult != S_OK) return device_.textureLockResult;
    if (Level != 0 || !pLockedRect || locked) {
        device_.misuse.push_back("texture.LockRect");
        return D3DERR_INVALIDCALL;
    }
    locked = true;
    // Counts successful locks only; refused ones appear in the log alone.
    ++lockCount;
    pLockedRect->Pitch = pitch;
    pLockedRect->pBits = storage.data();
    return S_OK;
}

HRESULT RecordingTexture::UnlockRect(UINT Level) {
    device_.log("texture.UnlockRect(" + std::to_string(Level) + ")");
    if (!locked) {
        device_.misuse.push_back("texture.UnlockRect without a lock");
        return D3DERR_INVALIDCALL;
    }
    locked = false;
    return S_OK;
}

// ---- vertex buffer ----

RecordingVertexBuffer::RecordingVertexBuffer(RecordingDevice& device, UINT length, DWORD u, DWORD f, D3DPOOL p)
    : storage(length, 0), usage(u), fvf(f), pool(p), device_(device) {
    device_.AddRef();
    ++device_.liveObjects;
}

RecordingVertexBuffer::~RecordingVertexBuffer() {
    // Lets the device drop its stream pointer if this buffer is bound, so that a later draw is
    // refused instead of reading freed memory.
    device_.forget(this);
    --device_.liveObjects;
    device_.Release();
}

ULONG RecordingVertexBuffer::Release() {
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
}

HRESULT RecordingVertexBuffer::GetDevice(IDirect3DDevice9** ppDevice) {
    device_.AddRef();
    *ppDevice = &device_;
    return S_OK;
}

HRESULT RecordingVertexBuffer::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) {
    device_.log("buffer.Lock(" + std::to_string(OffsetToLock) + "," + std::to_string(SizeToLock) + "," + hex(Flags) +
                ")");
    HRESULT result = S_OK;
    // Each Lock takes one result from the front of the queue, and an empty queue means success.
    // With S_OK followed by an error, the first lock works and the second fails.
    if (!device_.vertexLockResults.empty()) {
        result = device_.vertexLockResults.front();
        device_.vertexLockResults.pop_front();
    }
    if (result != S_OK) return result;
    // The end of the range may touch the end of the storage but not pass it: in 1000 bytes, offset
    // 900 with size 100 is accepted and size 200 is refused. A second lock without an unlock is
    // refused too.
    if (!ppbData || locked || OffsetToLock + SizeToLock > storage.size()) {
        device_.misuse.push_back("buffer.Lock");
        return D3DERR_INVALIDCALL;
    }
    // A discarding lock hands out storage whose old contents are gone.
    if (Flags & D3DLOCK_DISCARD) std::memset(storage.data(), 0xCD, storage.size());
    locked = true;
    *ppbData = storage.data() + OffsetToLock;
    return S_OK;
}

HRESULT RecordingVertexBuffer::Unlock() {
    device_.log("buffer.Unlock");
    if (!locked) {
        device_.misuse.push_back("buffer.Unlock without a lock");
        return D3DERR_INVALIDCALL;
    }
    locked = false;
    return S_OK;
}

HRESULT RecordingVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    *pDesc = D3DVERTEXBUFFER_DESC{
        D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, static_cast<UINT>(storage.size()), fvf};
    return S_OK;
}

// ---- state block ----

RecordingStateBlock::RecordingStateBlock(RecordingDevice& device, int n, std::vector<Setting> s)
    : number(n), recorded(s), settings(std::move(s)), device_(device) {
    // `recorded` keeps the values as they were when the block was made; `settings` is the working
    // copy that Capture overwrites and Apply reads.
    device_.AddRef();
    ++device_.liveObjects;
}

// Needs no call to forget, which deals with the bound stream and the last texture.
RecordingStateBlock::~RecordingStateBlock() {
    --device_.liveObjects;
    device_.Release();
}

ULONG RecordingStateBlock::Release() {
    ULONG left = --refs;
    if (left == 0) delete this;
    return left;
}

HRESULT RecordingStateBlock::GetDevice(IDirect3DDevice9** ppDevice) {
    device_.AddRef();
    *ppDevice = &device_;
    return S_OK;
}

// Refreshes the values in place, while the choice of settings stays as recorded. A setting the
// device has not been given reads as 0.
HRESULT RecordingStateBlock::Capture() {
    device_.log("block" + std::to_string(number) + ".Capture");
    for (Setting& s : settings) s.value = device_.currentValue(s.kind, s.stage, s.type);
    return S_OK;
}

// Writes straight to the current values and not through `set`, so the log shows one Apply line
// instead of a line per setting. Settings go in their recorded order, so the later of two entries
// for the same state wins.
HRESULT RecordingStateBlock::Apply() {
    device_.log("block" + std::to_string(number) + ".Apply");
    for (const Setting& s : settings) device_.setCurrent(s);
    return S_OK;
}

// ---- device ----

RecordingDevice::RecordingDevice() {
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.MaxTextureWidth = 4096;
    caps.MaxTextureHeight = 4096;
}

RecordingDevice::~RecordingDevice() = default;

// A state that was not set yields 0, which need not be Direct3D's own default for it.
std::uintptr_t RecordingDevice::currentValue(Setting::Kind kind, DWORD stage, DWORD type) const {
    auto found = current.find({static_cast<int>(kind), stage, type});
    return found == current.end() ? 0 : found->second;
}

void RecordingDevice::setCurrent(const Setting& setting) { current[keyOf(setting)] = setting.value; }

// The two pointers are held without a reference, so the destructors of buffers and textures report
// here. Any other object passes through without effect.
void RecordingDevice::forget(const void* object) {
    if (object == stream_) stream_ = nullptr;
    if (object == lastTexture) lastTexture = nullptr;
}

// While a block is being recorded, a setting neither reaches the current values nor leaves a "set"
// line in the log; it takes effect when the block is applied.
void RecordingDevice::set(const Setting& setting) {
    if (recording_) {
        recorded_.push_back(setting);
        return;
    }
    log("set " + describe(setting));
    setCurrent(setting);
}

HRESULT RecordingDevice::GetDeviceCaps(D3DCAPS9* pCaps) {
    log("GetDeviceCaps");
    // On an ordered failure the caller's structure is left as it was.
    if (capsResult != S_OK) return capsResult;
    *pCaps = caps;
    return S_OK;
}

HRESULT RecordingDevice::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                       D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) {
    log("CreateTexture");
    // The request is stored before any failure is returned, so a test can read the arguments of a
    // refused creation as well.
    textureRequests.push_back({Width, Height, Levels, Usage, Format, Pool});
    if (createTextureResult != S_OK) return createTextureResult;
    // The one accepted format has 16 bits per texel, which the pitch and texel rely on with their
    // 2 bytes. Supporting another size means changing those too.
    if (!ppTexture || pSharedHandle || Format != D3DFMT_A4R4G4B4) {
        misuse.push_back("CreateTexture");
        return D3DERR_INVALIDCALL;
    }
    lastTexture = new RecordingTexture(*this, Width, Height, Format);
    *ppTexture = lastTexture;
    return S_OK;
}

HRESULT RecordingDevice::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                            IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) {
    log("CreateVertexBuffer");
    bufferRequests.push_back({Length, Usage, FVF, Pool});
    if (createVertexBufferResult != S_OK) return createVertexBufferResult;
    // A zero length or a shared handle is refused as misuse, and then no buffer is made and the
    // caller's pointer is not written.
    if (!ppVertexBuffer || pSharedHandle || Length == 0) {
        misuse.push_back("CreateVertexBuffer");
        return D3DERR_INVALIDCALL;
    }
    *ppVertexBuffer = new RecordingVertexBuffer(*this, Length, Usage, FVF, Pool);
    return S_OK;
}

// The viewport is kept apart from the current settings, so state blocks neither record nor restore
// it.
HRESULT RecordingDevice::SetViewport(const D3DVIEWPORT9* pViewport) {
    if (!pViewport) return D3DERR_INVALIDCALL;
    viewport = *pViewport;
    return S_OK;
}

HRESULT RecordingDevice::GetViewport(D3DVIEWPORT9* pViewport) {
    log("GetViewport");
    if (!pViewport) return D3DERR_INVALIDCALL;
    *pViewport = viewport;
    return S_OK;
}

// Render states belong to no stage, so stage 0 fills that part of the key.
HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    set({Setting::Render, 0, static_cast<DWORD>(State), Value});
    return S_OK;
}

// Reads the current values even during recording, so it gives the value from before
// BeginStateBlock and not the one just recorded.
HRESULT RecordingDevice::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
    if (!pValue) return D3DERR_INVALIDCALL;
    *pValue = static_cast<DWORD>(currentValue(Setting::Render, 0, static_cast<DWORD>(State)));
    return S_OK;
}

HRESULT RecordingDevice::BeginStateBlock() {
    log("BeginStateBlock");
    // A nested begin is refused and leaves the recording under way intact.
    if (recording_) {
        misuse.push_back("BeginStateBlock while recording");
        return D3DERR_INVALIDCALL;
    }
    recording_ = true;
    recorded_.clear();
    return S_OK;
}

HRESULT RecordingDevice::EndStateBlock(IDirect3DStateBlock9** ppSB) {
    log("EndStateBlock");
    // With a null pointer the recording stays open, and a later call can still end it.
    if (!recording_ || !ppSB) {
        misuse.push_back("EndStateBlock");
        return D3DERR_INVALIDCALL;
    }
    recording_ = false;
    *ppSB = new RecordingStateBlock(*this, blocksMade++, std::move(recorded_));
    // A vector that was moved from has no specified content, so it is emptied explicitly.
    recorded_.clear();
    return S_OK;
}

// The texture is stored as the number of its address, and no reference is taken. Null is stored as
// 0, which reads the same as a stage that was not set.
HRESULT RecordingDevice::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
    set({Setting::Texture, Stage, 0, reinterpret_cast<std::uintptr_t>(pTexture)});
    return S_OK;
}

HRESULT RecordingDevice::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) {
    if (!pValue) return D3DERR_INVALIDCALL;
    *pValue = static_cast<DWORD>(currentValue(Setting::Stage, Stage, static_cast<DWORD>(Type)));
    return S_OK;
}

HRESULT RecordingDevice::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
    set({Setting::Stage, Stage, static_cast<DWORD>(Type), Value});
    return S_OK;
}

HRESULT RecordingDevice::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) {
    if (!pValue) return D3DERR_INVALIDCALL;
    *pValue = static_cast<DWORD>(currentValue(Setting::Sampler, Sampler, static_cast<DWORD>(Type)));
    return S_OK;
}

HRESULT RecordingDevice::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
    set({Setting::Sampler, Sampler, static_cast<DWORD>(Type), Value});
    return S_OK;
}

HRESULT RecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) {
    log("DrawPrimitive(" + std::to_string(PrimitiveType) + "," + std::to_string(StartVertex) + "," +
        std::to_string(PrimitiveCount) + ")");
    // The cast requires that the bound buffer came from this device's CreateVertexBuffer.
    auto* buffer = static_cast<RecordingVertexBuffer*>(stream_);
    if (!buffer) {
        misuse.push_back("DrawPrimitive without a stream");
        return D3DERR_INVALIDCALL;
    }
    // A locked buffer is noted, but the draw still goes on and is recorded.
    if (buffer->locked) misuse.push_back("DrawPrimitive from a locked buffer");
    // Works in bytes, with three vertices to a triangle. With offset 0, stride 28, start vertex 6
    // and 2 triangles, the range starts at 168, is 168 long and must fit into the first 336 bytes.
    std::size_t first = streamOffset_ + static_cast<std::size_t>(StartVertex) * streamStride_;
    std::size_t bytes = static_cast<std::size_t>(PrimitiveCount) * 3 * streamStride_;
    if (PrimitiveType != D3DPT_TRIANGLELIST || first + bytes > buffer->storage.size()) {
        misuse.push_back("DrawPrimitive past the buffer's end or not a triangle list");
        return D3DERR_INVALIDCALL;
    }
    RecordedDraw draw{PrimitiveType, StartVertex, PrimitiveCount, {}, streamStride_, fvf_, current};
    // The vertices are copied because a later discarding lock overwrites the buffer; the current
    // settings were copied into the draw for the same reason, as later calls change them.
    draw.vertices.assign(buffer->storage.begin() + static_cast<std::ptrdiff_t>(first),
                         buffer->storage.begin() + static_cast<std::ptrdiff_t>(first + bytes));
    draws.push_back(std::move(draw));
    return S_OK;
}

// This and the two methods after it turn down the other ways to draw. They leave an entry in
// `misuse` and none in the log, so code under test has to draw from a bound vertex buffer with
// DrawPrimitive.
HRESULT RecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT) {
    misuse.push_back("DrawIndexedPrimitive");
    return D3DERR_INVALIDCALL;
}

HRESULT RecordingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) {
    misuse.push_back("DrawPrimitiveUP");
    return D3DERR_INVALIDCALL;
}

HRESULT RecordingDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT, const void*,
                                                UINT) {
    misuse.push_back("DrawIndexedPrimitiveUP");
    return D3DERR_INVALIDCALL;
}

// Logged without further effect: the vertex format that draws record stays the one from SetFVF.
HRESULT RecordingDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9*) {
    log("SetVertexDeclaration");
    return S_OK;
}

// Stored beside the current settings, not among them, so it applies at once even during recording
// and is not part of a state block.
HRESULT RecordingDevice::SetFVF(DWORD FVF) {
    log("SetFVF(" + hex(FVF) + ")");
    fvf_ = FVF;
    return S_OK;
}

HRESULT RecordingDevice::GetFVF(DWORD* pFVF) {
    if (!pFVF) return D3DERR_INVALIDCALL;
    *pFVF = fvf_;
    return S_OK;
}

HRESULT RecordingDevice::SetVertexShader(IDirect3DVertexShader9* pShader) {
    log(std::string("SetVertexShader(") + (pShader ? "shader" : "null") + ")");
    return S_OK;
}

HRESULT RecordingDevice::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                         UINT Stride) {
    log("SetStreamSource(" + std::to_string(StreamNumber) + "," + (pStreamData ? "buffer" : "null") + "," +
        std::to_string(OffsetInBytes) + "," + std::to_string(Stride) + ")");
    // Draws read stream 0, so calls for other streams are just logged. Binding null here makes the
    // next DrawPrimitive fail as a draw without a stream.
    if (StreamNumber == 0) {
        stream_ = pStreamData;
        streamOffset_ = OffsetInBytes;
        streamStride_ = Stride;
    }
    return S_OK;
}

// Shaders appear in the log as set or null; recorded draws do not carry them.
HRESULT RecordingDevice::SetPixelShader(IDirect3DPixelShader9* pShader) {
    log(std::string("SetPixelShader(") + (pShader ? "shader" : "null") + ")");
    return S_OK;
}

}  // namespace font_test
