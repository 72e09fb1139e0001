// Direct3DCreate9 for tests: hands out the object a test prepared.
#include "fake_direct3d.h"

IDirect3D9* g_pFakeDirect3D = nullptr;
int g_nDirect3DCreateCalls = 0;

IDirect3D9* WINAPI Direct3DCreate9(UINT) {
    ++g_nDirect3DCreateCalls;
    return g_pFakeDirect3D;
}
