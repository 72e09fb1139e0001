// A shadow map: pass 0 writes light-space depth, pass 1 compares the
// pixel's depth with a projected read of the map (tex2Dproj) and clips
// what falls outside the light's frustum.
float4x4 mLightWVP;
float4x4 mWVP;
float4x4 mShadowTex;      // light clip space to map texture space, with w
float fBias = 0.005;

texture ShadowMap;
sampler ShadowSampler = sampler_state {
    Texture = <ShadowMap>;
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Border; AddressV = Border;
};

void VS_Depth(float4 Pos : POSITION, out float4 oPos : POSITION, out float2 oDepth : TEXCOORD0)
{
    oPos = mul(Pos, mLightWVP);
    oDepth = oPos.zw;
}

float4 PS_Depth(float2 Depth : TEXCOORD0) : COLOR
{
    return (Depth.x / Depth.y).xxxx;
}

struct VS_SHADOW {
    float4 Pos : POSITION;
    float4 MapPos : TEXCOORD0;
    float Depth : TEXCOORD1;
};

VS_SHADOW VS_Shadow(float4 Pos : POSITION)
{
    VS_SHADOW o;
    const float4 light = mul(Pos, mLightWVP);
    o.Pos = mul(Pos, mWVP);
    o.MapPos = mul(light, mShadowTex);
    o.Depth = light.z / light.w;
    return o;
}

float4 PS_Shadow(VS_SHADOW i) : COLOR
{
    clip(i.MapPos.w);
    clip(float2(i.Depth, 1 - i.Depth));
    float stored = tex2Dproj(ShadowSampler, i.MapPos).r;
    float lit = i.Depth - fBias <= stored ? 1 : 0.25;
    return float4(lit.xxx, 1);
}

technique Shadow
{
    pass Depth
    {
        VertexShader = compile vs_2_0 VS_Depth();
        PixelShader = compile ps_2_0 PS_Depth();
        ColorWriteEnable = Red;
    }
    pass Receive
    {
        VertexShader = compile vs_2_0 VS_Shadow();
        PixelShader = compile ps_2_0 PS_Shadow();
    }
}
