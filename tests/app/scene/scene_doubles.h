// Recording doubles for the scene's tests: a device, surfaces and textures,
// an effect and a mesh that write every call they receive, in order, into one
// shared log. Each call is a line of text (name and integer or object
// arguments) with its float arguments and payloads kept exactly beside it.
#pragma once

#include <d3dx9.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fake_d3dx.h"

struct Call {
    std::string text;
    std::vector<float> values;
};

class CallRecorder {
public:
    std::vector<Call> calls;

    void add(std::string text, std::vector<float> values = {}) {
        calls.push_back({std::move(text), std::move(values)});
    }
    void nameObject(const IUnknown* object, std::string name) { names_[object] = std::move(name); }
    std::string nameOf(const IUnknown* object) const;
    // The text of every call, in order.
    std::vector<std::string> texts() const;
    // The calls whose text starts with a prefix.
    std::vector<Call> matching(const std::string& prefix) const;

private:
    std::map<const IUnknown*, std::string> names_;
};

// The text of a call: name(arg,arg,...), integers in decimal, text as it is.
inline void appendArgument(std::ostringstream& out, const std::string& value) { out << value; }
inline void appendArgument(std::ostringstream& out, const char* value) { out << (value ? value : "NULL"); }
inline void appendArgument(std::ostringstream& out, char* value) { appendArgument(out, (const char*)value); }
inline void appendArgument(std::ostringstream& out, float value) { out << value; }
template <typename T>
void appendArgument(std::ostringstream& out, T value) {
    out << static_cast<long long>(value);
}
template <typename... Args>
std::string callText(const char* name, Args... args) {
    std::ostringstream out;
    out << name << "(";
    int index = 0;
    ((out << (index++ ? "," : ""), appendArgument(out, args)), ...);
    out << ")";
    return out.str();
}

// The log the texture font double writes into, when set.
extern CallRecorder* g_pFontRecorder;

class RecordingSurface : public IDirect3DSurface9 {
public:
    RecordingSurface(CallRecorder& recorder, std::string surfaceName);
    ULONG refs = 1;
    std::string name;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC*) override { return E_NOTIMPL; }
    HRESULT LockRect(D3DLOCKED_RECT*, const RECT*, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRect() override { return E_NOTIMPL; }

private:
    CallRecorder& recorder_;
};

class RecordingTexture : public IDirect3DTexture9 {
public:
    RecordingTexture(CallRecorder& recorder, std::string textureName);
    ULONG refs = 1;
    std::string name;
    RecordingSurface surface;  // level 0
    bool failSurfaceLevel = false;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD) override { return 0; }
    DWORD GetLOD() override { return 0; }
    DWORD GetLevelCount() override { return 1; }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC*) override { return E_NOTIMPL; }
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** ppSurface) override;
    HRESULT LockRect(UINT, D3DLOCKED_RECT*, const RECT*, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRect(UINT) override { return E_NOTIMPL; }
    HRESULT AddDirtyRect(const RECT*) override { return E_NOTIMPL; }

private:
    CallRecorder& recorder_;
};

// A device that records the calls the scene makes. Textures it creates are
// named "texture0", "texture1", ... in creation order and live as long as it.
class RecordingDevice : public FakeDevice {
public:
    explicit RecordingDevice(CallRecorder& recorder);

    RecordingSurface backBuffer;
    RecordingSurface zBuffer;
    D3DVIEWPORT9 viewport{3, 4, 640, 480, 0.25f, 0.75f};
    std::vector<std::unique_ptr<RecordingTexture>> textures;
    int failCreateTextureAt = -1;   // this CreateTexture call (counted from 0) fails
    int failSurfaceOfTexture = -1;  // GetSurfaceLevel fails on this texture
    HRESULT beginSceneResult = S_OK;

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* pSurface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** ppSurface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* pSurface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppSurface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* pRects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* pMaterial) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* pVertexData, UINT stride) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override;

private:
    CallRecorder& recorder_;
};

// An effect that records every call; handles print as the text they point to.
class RecordingEffect : public ID3DXEffect {
public:
    explicit RecordingEffect(CallRecorder& recorder) : recorder_(recorder) {}
    ULONG refs = 1;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    D3DXHANDLE GetParameterByName(D3DXHANDLE, LPCSTR pName) override { return pName; }
    D3DXHANDLE GetTechniqueByName(LPCSTR pName) override { return pName; }
    D3DXHANDLE GetTechnique(UINT) override { return nullptr; }
    HRESULT SetTechnique(D3DXHANDLE hTechnique) override;
    D3DXHANDLE GetCurrentTechnique() override { return nullptr; }
    HRESULT SetFloat(D3DXHANDLE hParameter, FLOAT f) override;
    HRESULT GetFloat(D3DXHANDLE, FLOAT*) override { return E_NOTIMPL; }
    HRESULT SetInt(D3DXHANDLE hParameter, INT n) override;
    HRESULT SetBool(D3DXHANDLE hParameter, BOOL b) override;
    HRESULT SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector) override;
    HRESULT GetVector(D3DXHANDLE, D3DXVECTOR4*) override { return E_NOTIMPL; }
    HRESULT SetVectorArray(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector, UINT count) override;
    HRESULT SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) override;
    HRESULT GetMatrix(D3DXHANDLE, D3DXMATRIX*) override { return E_NOTIMPL; }
    HRESULT SetTexture(D3DXHANDLE hParameter, LPDIRECT3DBASETEXTURE9 pTexture) override;
    HRESULT Begin(UINT* pPasses, DWORD flags) override;
    HRESULT Pass(UINT pass) override;
    HRESULT End() override;
    HRESULT OnLostDevice() override;
    HRESULT OnResetDevice() override;

private:
    CallRecorder& recorder_;
};

// A mesh that records its draws; as a loaded mesh it clones into `clone`.
class RecordingMesh : public FakeMesh {
public:
    RecordingMesh(CallRecorder& recorder, std::string meshName)
        : FakeMesh(nullptr), name(std::move(meshName)), recorder_(recorder) {}
    std::string name;
    RecordingMesh* clone = nullptr;

    HRESULT DrawSubset(DWORD attribute) override;
    HRESULT CloneMeshFVF(DWORD options, DWORD fvf, LPDIRECT3DDEVICE9 pDevice, LPD3DXMESH* ppMesh) override;

private:
    CallRecorder& recorder_;
};
