// The DirectX 9 name of the error-trace header.
#pragma once

#include "dxerr.h"
