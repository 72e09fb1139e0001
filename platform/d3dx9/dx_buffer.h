// ID3DXBuffer: a reference-counted block of bytes that D3DX hands out
// (compiler messages, mesh materials, adjacency). Effects and meshes create
// them here; the caller owns the one reference it is given.
#pragma once

#include <d3dx9.h>

namespace platform::d3dx9 {

// A zero-filled block of `size` bytes (0 is allowed and gives an empty,
// non-null buffer). Fails with D3DERR_INVALIDCALL on a null `out` and
// E_OUTOFMEMORY when the block cannot be had.
HRESULT createBuffer(DWORD size, ID3DXBuffer** out);

// A buffer holding `text` followed by a NUL byte; its size counts the NUL.
HRESULT createTextBuffer(const char* text, DWORD length, ID3DXBuffer** out);

}  // namespace platform::d3dx9
