// A sky box read from a cube map: the view direction goes straight into the
// cube, a blurred read (a coarser level by a bias) hazes the horizon, and a
// sun disc is added. A second pass reflects the sky in a mirror-like surface
// at a chosen level and with gradients the surface's footprint gives.
float4x4 mViewProj;
float3 vSunDir = {0, 0.6, 0.8};
float fHaze = 0.5;
float fFootprint = 0.01;

textureCUBE SkyBox;
samplerCUBE sSky = sampler_state
{
    Texture = <SkyBox>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
    AddressU = Clamp; AddressV = Clamp; AddressW = Clamp;
};

void SkyVS(float3 Pos : POSITION, out float4 oPos : POSITION, out float3 oDir : TEXCOORD0)
{
    // The box follows the camera: only the rotation applies, at the far plane.
    oPos = mul(float4(Pos, 0), mViewProj).xyww;
    oDir = Pos;
}

float4 SkyPS(float3 Dir : TEXCOORD0) : COLOR
{
    float4 sky = texCUBE(sSky, Dir);
    float4 haze = texCUBEbias(sSky, float4(Dir, 3));
    float sun = pow(saturate(dot(normalize(Dir), normalize(vSunDir))), 256);
    return lerp(sky, haze, fHaze * (1 - saturate(normalize(Dir).y))) + sun;
}

float4 MirrorPS(float3 N : TEXCOORD0, float3 E : TEXCOORD1) : COLOR
{
    float3 r = reflect(-normalize(E), normalize(N));
    return 0.5 * texCUBElod(sSky, float4(r, 1)) + 0.5 * texCUBEgrad(sSky, r, N * fFootprint, E * fFootprint);
}

technique SkyBox
{
    pass Sky
    {
        VertexShader = compile vs_2_0 SkyVS();
        PixelShader = compile ps_2_0 SkyPS();
        ZWriteEnable = false;
        CullMode = None;
    }
    pass Mirror
    {
        PixelShader = compile ps_3_0 MirrorPS();
    }
}
