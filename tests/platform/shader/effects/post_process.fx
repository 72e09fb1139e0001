// A post-process chain over a full-screen quad: bright pass, a blur whose
// tap count is a uniform (a run-time loop, so shader model 3), and a
// combine with vignette. The macros build the sampler declarations.
#define DECLARE_SOURCE(n) \
    texture Tex##n; \
    sampler Samp##n = sampler_state { Texture = <Tex##n>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };

DECLARE_SOURCE(Scene)
DECLARE_SOURCE(Bloom)

float fThreshold = 0.5;
float2 vTexel = {0.25, 0.125};
int iTaps = 3;
float fVignette = 0.5;

void VS_Quad(float4 Pos : POSITION, float2 Tex : TEXCOORD0, out float4 oPos : POSITION, out float2 oTex : TEXCOORD0)
{
    oPos = Pos;
    oTex = Tex;
}

float4 PS_Bright(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = tex2D(SampScene, uv);
    return max(c - fThreshold, 0) / (1 - fThreshold);
}

float4 PS_Blur(float2 uv : TEXCOORD0) : COLOR
{
    float4 sum = 0;
    float weight = 0;
    for (int k = -iTaps; k <= iTaps; ++k) {
        float w = exp2(-abs(k));
        sum += tex2D(SampBloom, uv + k * vTexel) * w;
        weight += w;
    }
    return sum / weight;
}

float4 PS_Combine(float2 uv : TEXCOORD0) : COLOR
{
    float2 d = uv - 0.5;
    float vignette = saturate(1 - dot(d, d) * fVignette);
    return saturate(tex2D(SampScene, uv) + tex2D(SampBloom, uv)) * vignette;
}

technique Chain
{
    pass Bright { VertexShader = compile vs_2_0 VS_Quad(); PixelShader = compile ps_2_0 PS_Bright(); ZEnable = false; }
    pass Blur { VertexShader = compile vs_3_0 VS_Quad(); PixelShader = compile ps_3_0 PS_Blur(); ZEnable = false; }
    pass Combine { VertexShader = compile vs_2_0 VS_Quad(); PixelShader = compile ps_2_0 PS_Combine(); ZEnable = false; }
}
