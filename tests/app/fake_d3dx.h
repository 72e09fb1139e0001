// Test doubles for the D3DX entry points the scene calls (mesh loading and
// effect creation) and the objects they hand out, linked in the platform's place.
#pragma once

#include <d3dx9.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fake_direct3d.h"

// A buffer that owns its bytes and its own lifetime. It starts with one reference and deletes
// itself when the last one is released, so it has to be created with new. FakeMesh and FakeEffect
// differ here: they only count.
class FakeBuffer : public ID3DXBuffer {
public:
    explicit FakeBuffer(std::vector<unsigned char> bytes) : data(std::move(bytes)) {}
    // Adds a terminating zero so that GetBufferPointer can be read as a C string. GetBufferSize
    // includes it: "abc" gives a size of 4. The caller receives the single initial reference.
    static FakeBuffer* fromText(const std::string& text) {
        std::vector<unsigned char> bytes(text.begin(), text.end());
        bytes.push_back(0);
        return new FakeBuffer(std::move(bytes));
    }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        // The count is copied first because refs no longer exists once the object has deleted
        // itself.
        ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }
    // Points into the vector, so it stays valid only while data is not resized and the buffer has
    // a reference left.
    LPVOID GetBufferPointer() override { return data.data(); }
    DWORD GetBufferSize() override { return (DWORD)data.size(); }

    std::vector<unsigned char> data;
    ULONG refs = 1;
};

// A mesh whose reference count is plain bookkeeping: reaching zero destroys nothing, so a test can
// still read refs afterwards, and whoever created the object must end its lifetime.
// OptimizeInplace and GetFVF give useful answers; the geometry queries report an empty mesh and
// the buffer and clone calls fail.
class FakeMesh : public ID3DXMesh {
public:
    explicit FakeMesh(EventLog* log) : log_(log) {}
    ULONG refs = 1;
    // Holds the flags of the latest OptimizeInplace call, and 0 until there has been one.
    DWORD optimizeFlags = 0;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        // Logged for each release, not just the last, so the log shows how many there were and
        // where they fall among other events.
        record("mesh.Release");
        return --refs;
    }
    // Succeeds without writing to any of the output parameters; only the flags are kept.
    HRESULT OptimizeInplace(DWORD Flags, const DWORD*, DWORD*, DWORD*, LPD3DXBUFFER*) override {
        optimizeFlags = Flags;
        record("mesh.OptimizeInplace");
        return S_OK;
    }
    DWORD GetFVF() override { return D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1; }
    HRESULT DrawSubset(DWORD) override { return E_NOTIMPL; }
    DWORD GetNumFaces() override { return 0; }
    DWORD GetNumVertices() override { return 0; }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9*) override { return E_NOTIMPL; }
    DWORD GetNumBytesPerVertex() override { return 0; }
    DWORD GetOptions() override { return D3DXMESH_SYSTEMMEM; }
    HRESULT GetDevice(LPDIRECT3DDEVICE9*) override { return E_NOTIMPL; }
    HRESULT CloneMeshFVF(DWORD, DWORD, LPDIRECT3DDEVICE9, LPD3DXMESH*) override { return E_NOTIMPL; }
    HRESULT GetVertexBuffer(LPDIRECT3DVERTEXBUFFER9*) override { return E_NOTIMPL; }
    HRESULT GetIndexBuffer(LPDIRECT3DINDEXBUFFER9*) override { return E_NOTIMPL; }
    HRESULT LockVertexBuffer(DWORD, LPVOID*) override { return E_NOTIMPL; }
    HRESULT UnlockVertexBuffer() override { return E_NOTIMPL; }
    HRESULT LockIndexBuffer(DWORD, LPVOID*) override { return E_NOTIMPL; }
    HRESULT UnlockIndexBuffer() override { return E_NOTIMPL; }
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE*, DWORD*) override { return E_NOTIMPL; }
    HRESULT LockAttributeBuffer(DWORD, DWORD**) override { return E_NOTIMPL; }
    HRESULT UnlockAttributeBuffer() override { return E_NOTIMPL; }

private:
    // A null log turns recording off and changes nothing else.
    void record(const std::string& e) {
        if (log_) log_->push_back(e);
    }
    // Borrowed, not owned: the log must outlive every call that records into it.
    EventLog* log_;
};

// An effect that resolves names and accepts OnLostDevice, while setting values and running passes
// fail with E_NOTIMPL. As with FakeMesh, Release only counts down and leaves the object alive for
// inspection.
class FakeEffect : public ID3DXEffect {
public:
    explicit FakeEffect(EventLog* log) : log_(log) {}
    ULONG refs = 1;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        record("effect.Release");
        return --refs;
    }
    // The name pointer itself serves as the handle, so it is valid only as long as the caller's
    // string. No name is unknown here, and pName must not be null because it is joined into the
    // event. Looking up "a" without a parent logs "GetParameterByName(NULL,a)".
    D3DXHANDLE GetParameterByName(D3DXHANDLE hParent, LPCSTR pName) override {
        record(std::string("GetParameterByName(") + (hParent ? "parent" : "NULL") + "," + pName + ")");
        return pName;
    }
    // Works like GetParameterByName: the handle is the caller's own pointer, so a lookup cannot
    // report a missing technique.
    D3DXHANDLE GetTechniqueByName(LPCSTR pName) override {
        record(std::string("GetTechniqueByName(") + pName + ")");
        return pName;
    }
    HRESULT OnLostDevice() override {
        record("effect.OnLostDevice");
        return S_OK;
    }
    D3DXHANDLE GetTechnique(UINT) override { return nullptr; }
    HRESULT SetTechnique(D3DXHANDLE) override { return E_NOTIMPL; }
    D3DXHANDLE GetCurrentTechnique() override { return nullptr; }
    HRESULT SetFloat(D3DXHANDLE, FLOAT) override { return E_NOTIMPL; }
    HRESULT GetFloat(D3DXHANDLE, FLOAT*) override { return E_NOTIMPL; }
    HRESULT SetInt(D3DXHANDLE, INT) override { return E_NOTIMPL; }
    HRESULT SetBool(D3DXHANDLE, BOOL) override { return E_NOTIMPL; }
    HRESULT SetVector(D3DXHANDLE, const D3DXVECTOR4*) override { return E_NOTIMPL; }
    HRESULT GetVector(D3DXHANDLE, D3DXVECTOR4*) override { return E_NOTIMPL; }
    HRESULT SetVectorArray(D3DXHANDLE, const D3DXVECTOR4*, UINT) override { return E_NOTIMPL; }
    HRESULT SetMatrix(D3DXHANDLE, const D3DXMATRIX*) override { return E_NOTIMPL; }
    HRESULT GetMatrix(D3DXHANDLE, D3DXMATRIX*) override { return E_NOTIMPL; }
    HRESULT SetTexture(D3DXHANDLE, LPDIRECT3DBASETEXTURE9) override { return E_NOTIMPL; }
    HRESULT Begin(UINT*, DWORD) override { return E_NOTIMPL; }
    HRESULT Pass(UINT) override { return E_NOTIMPL; }
    HRESULT End() override { return E_NOTIMPL; }
    HRESULT OnResetDevice() override { return E_NOTIMPL; }

private:
    void record(const std::string& e) {
        if (log_) log_->push_back(e);
    }
    EventLog* log_;
};

// What the D3DX entry points do in a test. Unset: they fail with E_NOTIMPL.
struct FakeD3DX {
    // Receives file name, options, adjacency, materials, material count and mesh, in that order.
    // The hook must fill the outputs itself, since the entry point writes none of them.
    std::function<HRESULT(LPCSTR, DWORD, LPD3DXBUFFER*, LPD3DXBUFFER*, DWORD*, LPD3DXMESH*)> loadMesh;
    std::function<HRESULT(LPCSTR, DWORD, LPD3DXEFFECT*, LPD3DXBUFFER*)> createEffect;
    // Both counters are raised by the entry points whether or not a hook is set.
    int loadMeshCalls = 0;
    int createEffectCalls = 0;
};
extern FakeD3DX g_fakeD3DX;
