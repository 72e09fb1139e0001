// The recording doubles of the scene's tests.
#include "scene_doubles.h"

#include <cstring>

// Uses find rather than operator[], so asking about an unregistered object doesn't add an empty
// name for it.
std::string CallRecorder::nameOf(const IUnknown* object) const {
    if (object == nullptr) return "NULL";
    auto found = names_.find(object);
    return found == names_.end() ? "unknown" : found->second;
}

std::vector<std::string> CallRecorder::texts() const {
    std::vector<std::string> out;
    out.reserve(calls.size());
    for (const Call& call : calls) out.push_back(call.text);
    return out;
}

// The prefix is plain text, not a method name: "SetTexture" also picks up
// "SetTextureStageState(...)", while "SetTexture(" doesn't. An empty prefix matches every call.
std::vector<Call> CallRecorder::matching(const std::string& prefix) const {
    std::vector<Call> out;
    for (const Call& call : calls)
        if (call.text.compare(0, prefix.size(), prefix) == 0) out.push_back(call);
    return out;
}

RecordingSurface::RecordingSurface(CallRecorder& recorder, std::string surfaceName)
    : name(std::move(surfaceName)), recorder_(recorder) {
    // Reads the member, because surfaceName has already been moved from.
    recorder_.nameObject(this, name);
}

ULONG RecordingSurface::Release() {
    recorder_.add(callText("Release", name));
    // Only the count changes; nothing is deleted, because the surface is a member of its texture
    // or device. The count starts at 1, so a caller that balances its references brings it back to
    // 1.
    return --refs;
}

// The member name is declared before surface and so is initialised first, which lets the surface's
// name be built from it: "texture0" gets "texture0.surface".
RecordingTexture::RecordingTexture(CallRecorder& recorder, std::string textureName)
    : name(std::move(textureName)), surface(recorder, name + ".surface"), recorder_(recorder) {
    recorder_.nameObject(this, name);
}

ULONG RecordingTexture::Release() {
    recorder_.add(callText("Release", name));
    return --refs;
}

HRESULT RecordingTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** ppSurface) {
    // Logged before the failure check, so refused calls show up in the log too.
    recorder_.add(callText("GetSurfaceLevel", name, level));
    if (failSurfaceLevel || level != 0) {
        *ppSurface = nullptr;
        return D3DERR_INVALIDCALL;
    }
    // As in Direct3D, the caller receives a reference of its own and has to release it: the count
    // goes from 1 to 2 and back.
    surface.AddRef();
    *ppSurface = &surface;
    return S_OK;
}

// The surfaces take the recorder parameter because recorder_ is declared after them and isn't
// bound yet when they are constructed.
RecordingDevice::RecordingDevice(CallRecorder& recorder)
    : FakeDevice(nullptr), backBuffer(recorder, "backbuffer"), zBuffer(recorder, "zbuffer"), recorder_(recorder) {}

HRESULT RecordingDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                       D3DPOOL pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) {
    // The index is the number of textures created so far, so a failed call doesn't use one up.
    int index = (int)textures.size();
    recorder_.add(callText("CreateTexture", width, height, levels, usage, (int)format, (int)pool,
                           pSharedHandle == nullptr ? "NULL" : "handle"));
    if (index == failCreateTextureAt) {
        // Cleared so that the failure happens once. With a value of 1, the first call makes
        // texture0, the second fails, and the third, again at index 1, makes texture1; without the
        // reset it would fail as well.
        failCreateTextureAt = -1;
        *ppTexture = nullptr;
        return E_OUTOFMEMORY;
    }
    // Held by pointer, so addresses already handed out and registered in the recorder stay valid
    // when the vector grows.
    textures.push_back(std::make_unique<RecordingTexture>(recorder_, "texture" + std::to_string(index)));
    // Copied at creation, so failSurfaceOfTexture has to be set before the texture is made.
    textures.back()->failSurfaceLevel = index == failSurfaceOfTexture;
    *ppTexture = textures.back().get();
    return S_OK;
}

HRESULT RecordingDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* pSurface) {
    recorder_.add(callText("SetRenderTarget", index, recorder_.nameOf(pSurface)));
    return S_OK;
}

HRESULT RecordingDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** ppSurface) {
    recorder_.add(callText("GetRenderTarget", index));
    // Returns the back buffer whatever SetRenderTarget was given, since that call is logged but
    // not remembered.
    backBuffer.AddRef();
    *ppSurface = &backBuffer;
    return S_OK;
}

HRESULT RecordingDevice::SetDepthStencilSurface(IDirect3DSurface9* pSurface) {
    recorder_.add(callText("SetDepthStencilSurface", recorder_.nameOf(pSurface)));
    return S_OK;
}

HRESULT RecordingDevice::GetDepthStencilSurface(IDirect3DSurface9** ppSurface) {
    recorder_.add(callText("GetDepthStencilSurface"));
    // Likewise the same depth buffer each time, with a reference the caller must release.
    zBuffer.AddRef();
    *ppSurface = &zBuffer;
    return S_OK;
}

HRESULT RecordingDevice::BeginScene() {
    recorder_.add(callText("BeginScene"));
    // The call is logged even when the test has set a failure code here.
    return beginSceneResult;
}

HRESULT RecordingDevice::EndScene() {
    recorder_.add(callText("EndScene"));
    return S_OK;
}

HRESULT RecordingDevice::Clear(DWORD count, const D3DRECT* pRects, DWORD flags, D3DCOLOR color, float z,
                               DWORD stencil) {
    // The depth value is part of the text, in the stream's default format, so 1.0f reads "1". Of
    // the rectangles only their presence is noted.
    recorder_.add(callText("Clear", count, pRects == nullptr ? "NULL" : "rects", flags, color, z, stencil));
    return S_OK;
}

HRESULT RecordingDevice::SetViewport(const D3DVIEWPORT9* pViewport) {
    // The depth range is written twice: rounded in the text, and exactly in the values.
    recorder_.add(callText("SetViewport", pViewport->X, pViewport->Y, pViewport->Width, pViewport->Height,
                           pViewport->MinZ, pViewport->MaxZ),
                  {pViewport->MinZ, pViewport->MaxZ});
    // Kept so that GetViewport returns the last viewport set, which lets a save and restore round
    // trip be checked.
    viewport = *pViewport;
    return S_OK;
}

HRESULT RecordingDevice::GetViewport(D3DVIEWPORT9* pViewport) {
    recorder_.add(callText("GetViewport"));
    *pViewport = viewport;
    return S_OK;
}

HRESULT RecordingDevice::SetMaterial(const D3DMATERIAL9* pMaterial) {
    // This order fixes the layout of the values: four floats per colour as r, g, b, a, then Power.
    // Emissive red is therefore at index 12 and Power at index 16, 17 values in all.
    const D3DCOLORVALUE* colours[] = {&pMaterial->Diffuse, &pMaterial->Ambient, &pMaterial->Specular,
                                      &pMaterial->Emissive};
    std::vector<float> values;
    for (const D3DCOLORVALUE* colour : colours)
        values.insert(values.end(), {colour->r, colour->g, colour->b, colour->a});
    values.push_back(pMaterial->Power);
    recorder_.add(callText("SetMaterial"), values);
    return S_OK;
}

HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    recorder_.add(callText("SetRenderState", (int)state, value));
    return S_OK;
}

HRESULT RecordingDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* pTexture) {
    recorder_.add(callText("SetTexture", stage, recorder_.nameOf(pTexture)));
    return S_OK;
}

HRESULT RecordingDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    recorder_.add(callText("SetTextureStageState", stage, (int)type, value));
    return S_OK;
}

HRESULT RecordingDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    recorder_.add(callText("SetSamplerState", sampler, (int)type, value));
    return S_OK;
}

HRESULT RecordingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* pVertexData,
                                         UINT stride) {
    // Only fans and strips are drawn from user memory here: count + 2 vertices.
    std::vector<float> values((primitiveCount + 2) * stride / sizeof(float));
    // Copies the raw bytes, so a packed colour in a vertex keeps its bits but isn't a meaningful
    // float. Two primitives with a stride of 20 give 4 * 20 / 4 = 20 values. Null data leaves them
    // all zero.
    if (pVertexData != nullptr) std::memcpy(values.data(), pVertexData, values.size() * sizeof(float));
    recorder_.add(callText("DrawPrimitiveUP", (int)type, primitiveCount, stride), std::move(values));
    return S_OK;
}

HRESULT RecordingDevice::SetFVF(DWORD fvf) {
    recorder_.add(callText("SetFVF", fvf));
    return S_OK;
}

HRESULT RecordingDevice::SetVertexShader(IDirect3DVertexShader9* pShader) {
    // Shaders aren't looked up by name, so the log tells only whether one was set or cleared.
    recorder_.add(callText("SetVertexShader", pShader == nullptr ? "NULL" : "shader"));
    return S_OK;
}

HRESULT RecordingDevice::SetPixelShader(IDirect3DPixelShader9* pShader) {
    recorder_.add(callText("SetPixelShader", pShader == nullptr ? "NULL" : "shader"));
    return S_OK;
}

HRESULT RecordingEffect::SetTechnique(D3DXHANDLE hTechnique) {
    // The handle is printed as a C string. That works because GetTechniqueByName and
    // GetParameterByName return the name itself as the handle; a null handle prints "NULL".
    recorder_.add(callText("effect.SetTechnique", hTechnique));
    return S_OK;
}

HRESULT RecordingEffect::SetFloat(D3DXHANDLE hParameter, FLOAT f) {
    // The number is absent from the text, so a check of the text alone can't tell two values
    // apart.
    recorder_.add(callText("effect.SetFloat", hParameter), {f});
    return S_OK;
}

HRESULT RecordingEffect::SetInt(D3DXHANDLE hParameter, INT n) {
    recorder_.add(callText("effect.SetInt", hParameter, n));
    return S_OK;
}

HRESULT RecordingEffect::SetBool(D3DXHANDLE hParameter, BOOL b) {
    recorder_.add(callText("effect.SetBool", hParameter, b));
    return S_OK;
}

HRESULT RecordingEffect::SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector) {
    recorder_.add(callText("effect.SetVector", hParameter), {pVector->x, pVector->y, pVector->z, pVector->w});
    return S_OK;
}

// Vectors are laid end to end, so vector i starts at index 4 * i; a count of 0 records no values.
HRESULT RecordingEffect::SetVectorArray(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector, UINT count) {
    std::vector<float> values;
    for (UINT i = 0; i < count; i++)
        values.insert(values.end(), {pVector[i].x, pVector[i].y, pVector[i].z, pVector[i].w});
    recorder_.add(callText("effect.SetVectorArray", hParameter, count), std::move(values));
    return S_OK;
}

HRESULT RecordingEffect::SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) {
    // D3DXMATRIX converts to a pointer to its 16 floats, stored row by row, so the fourth row
    // starts at index 12.
    const float* elements = *pMatrix;
    recorder_.add(callText("effect.SetMatrix", hParameter), std::vector<float>(elements, elements + 16));
    return S_OK;
}

HRESULT RecordingEffect::SetTexture(D3DXHANDLE hParameter, LPDIRECT3DBASETEXTURE9 pTexture) {
    recorder_.add(callText("effect.SetTexture", hParameter, recorder_.nameOf(pTexture)));
    return S_OK;
}

HRESULT RecordingEffect::Begin(UINT* pPasses, DWORD flags) {
    recorder_.add(callText("effect.Begin", pPasses == nullptr ? "NULL" : "passes", flags));
    // A fixed count: a caller that loops over the passes it is told of logs Pass(0) to Pass(2).
    if (pPasses != nullptr) *pPasses = 3;
    return S_OK;
}

HRESULT RecordingEffect::Pass(UINT pass) {
    recorder_.add(callText("effect.Pass", pass));
    return S_OK;
}

HRESULT RecordingEffect::End() {
    recorder_.add(callText("effect.End"));
    return S_OK;
}

HRESULT RecordingEffect::OnLostDevice() {
    recorder_.add(callText("effect.OnLostDevice"));
    return S_OK;
}

HRESULT RecordingEffect::OnResetDevice() {
    recorder_.add(callText("effect.OnResetDevice"));
    return S_OK;
}

HRESULT RecordingMesh::DrawSubset(DWORD attribute) {
    recorder_.add(callText("DrawSubset", name, attribute));
    return S_OK;
}

HRESULT RecordingMesh::CloneMeshFVF(DWORD options, DWORD fvf, LPDIRECT3DDEVICE9, LPD3DXMESH* ppMesh) {
    recorder_.add(callText("CloneMeshFVF", name, options, fvf));
    // Without a clone set the call fails, after being logged, and *ppMesh is left untouched.
    if (clone == nullptr) return E_FAIL;
    // The caller gets its own reference to the clone, which this mesh points to but doesn't own.
    clone->AddRef();
    *ppMesh = clone;
    return S_OK;
}
