// D3DX shaders: assembling the shader assembly language and compiling one
// HLSL function into byte code for IDirect3DDevice9::CreateVertexShader and
// CreatePixelShader.
#pragma once

#include "d3d9.h"
#include "d3dx9effect.h"

struct ID3DXConstantTable;
typedef ID3DXConstantTable* LPD3DXCONSTANTTABLE;

// The source has no preprocessor directives for the assembler: pDefines must
// be null or empty and pInclude is not consulted. Errors come back as
// D3DXERR_INVALIDDATA with "file(line): error: ..." lines in ppErrorMsgs.
HRESULT WINAPI D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                  DWORD Flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs);
HRESULT WINAPI D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                           DWORD Flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs);

// Compiles pFunctionName for pProfile (vs_2_0 ... ps_3_0). Constant tables
// are not made: ppConstantTable must be null (the byte code carries no
// constant table either; constants are the registers the compiler assigns).
HRESULT WINAPI D3DXCompileShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                 LPCSTR pFunctionName, LPCSTR pProfile, DWORD Flags, LPD3DXBUFFER* ppShader,
                                 LPD3DXBUFFER* ppErrorMsgs, LPD3DXCONSTANTTABLE* ppConstantTable);
