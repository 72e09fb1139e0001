// Includes, macros with arguments, conditionals and a guarded self-include.
#ifndef SELF_INCLUDED
#define SELF_INCLUDED
#include "common.fxh"
#include "self.fxh"
#define SCALE(x, k) ((x) * (k))
#define STR(x) #x
#define PICK(a, b) b
#if defined(FUZZ) && FUZZ > 0 && INCLUDED
float PICK(unused, fuzzValue) = SCALE(2.0, 0.5);
#elif 1
#error unreachable
#else
#endif
#pragma once
#line 40 "other.fx"
float4 Tint : COLOR0 = {1, 1, 1, 1};
#endif
