// A sky dome: the view direction is turned into longitude and latitude
// (atan2, asin) to read a panorama, below the horizon a ground colour, and
// a sun disc added where the direction meets the sun's. (A cube map read
// would do the same job; the device has none yet.)
float4x4 mViewProj;
float3 vSunDir = {0, 0.6, 0.8};
float4 cGround = {0.2, 0.15, 0.1, 1};
static const float PI = 3.14159265;

texture Panorama;
SamplerState sPanorama = sampler_state { Texture = <Panorama>; AddressU = Wrap; AddressV = Clamp; };

void VS(float3 Pos : POSITION, out float4 oPos : POSITION, out float3 oDir : TEXCOORD0)
{
    // The dome follows the camera: only the rotation applies, at the far plane.
    oPos = mul(float4(Pos, 0), mViewProj).xyww;
    oDir = Pos;
}

float4 PS(float3 Dir : TEXCOORD0) : COLOR
{
    float3 d = normalize(Dir);
    float2 uv = float2(atan2(d.x, d.z) / (2 * PI) + 0.5, 0.5 - asin(d.y) / PI);
    float4 sky = d.y >= 0 ? tex2D(sPanorama, uv) : cGround;
    float sun = pow(saturate(dot(d, normalize(vSunDir))), 256);
    return sky + sun;
}

technique Sky
{
    pass P0
    {
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS();
        ZWriteEnable = false;
        ZFunc = LessEqual;
        CullMode = None;
    }
}
