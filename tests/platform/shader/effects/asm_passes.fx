// Passes written in the shader assembler: a pixel shader that scales and
// biases a texture read, beside a vertex shader compiled from HLSL, and a
// pass whose two shaders are both asm blocks.
texture Tex;
sampler TexSampler = sampler_state {
    Texture = <Tex>;
    MinFilter = POINT; MagFilter = POINT; MipFilter = NONE;
    AddressU = CLAMP; AddressV = CLAMP;
};

void VS_Quad(float4 Pos : POSITION, float2 Tex : TEXCOORD0, out float4 oPos : POSITION, out float2 oTex : TEXCOORD0)
{
    oPos = Pos;
    oTex = Tex;
}

technique TAsm
{
    pass Shade
    {
        CullMode = None;
        Sampler[0] = <TexSampler>;
        VertexShader = compile vs_2_0 VS_Quad();
        PixelShader = asm {
            ps_2_0
            dcl t0.xy
            dcl_2d s0
            def c0, 0.5, 0.25, 1, 0   // scale, bias, alpha
            texld r0, t0, s0
            mad r0, r0, c0.x, c0.y
            mov r0.a, c0.z
            mov oC0, r0
        };
    }
    pass Flat
    {
        CullMode = None;
        VertexShader = asm {
            vs_2_0
            dcl_position v0
            mov oPos, v0
        };
        PixelShader = asm {
            ps_2_0
            def c0, 0.75, 0.5, 0.25, 1
            mov oC0, c0
        };
    }
}
