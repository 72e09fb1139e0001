// The ID3DXMesh object: a triangle list in a vertex and an index buffer of a
// device, one attribute per face kept in memory, and the attribute table the
// attribute sort builds. The X file loader and D3DXCreateMeshFVF make them.
#pragma once

#include <d3dx9mesh.h>

namespace platform::d3dx9 {

// Makes an empty mesh of `faces` faces and `vertices` vertices (attributes 0)
// whose buffers live on `device` in the pools and with the index size that
// `options` (D3DXMESH_*) ask for. `caller` names the call in debug messages.
HRESULT createMesh(DWORD faces, DWORD vertices, DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** out,
                   const char* caller);

}  // namespace platform::d3dx9
