// The D3DX 9 utility library, as programs include it.
#pragma once

#include "d3d9.h"
#include "d3dx9math.h"
#include "d3dx9effect.h"
#include "d3dx9mesh.h"
#include "d3dx9tex.h"
#include "d3dx9shader.h"
