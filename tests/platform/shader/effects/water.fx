// Water: the vertex shader sums two travelling waves (sincos) and derives
// the normal; the pixel shader mixes a reflected and a refracted read by a
// Fresnel term, the reads projected from clip space.
float4x4 mWVP;
float fTime;
float4 vWaveA = {1, 0, 0.5, 2};    // direction x, z, amplitude, frequency
float4 vWaveB = {0, 1, 0.25, 3};
float3 vEye = {0, 5, -5};
static const float eta = 1.0 / 1.33;

texture ReflectionMap;
texture RefractionMap;
sampler Reflection = sampler_state { Texture = (ReflectionMap); AddressU = Mirror; AddressV = Mirror; };
sampler Refraction = sampler_state { Texture = (RefractionMap); AddressU = Clamp; AddressV = Clamp; };

struct WATER_OUT {
    float4 Pos : POSITION;
    float4 Proj : TEXCOORD0;
    float3 Normal : TEXCOORD1;
    float3 View : TEXCOORD2;
};

float wave(float4 w, float2 p, out float2 slope)
{
    float s, c;
    sincos(dot(w.xy, p) * w.w + fTime, s, c);
    slope = w.xy * (w.z * w.w * c);
    return w.z * s;
}

WATER_OUT VS(float4 Pos : POSITION)
{
    float2 slopeA, slopeB;
    float height = wave(vWaveA, Pos.xz, slopeA) + wave(vWaveB, Pos.xz, slopeB);
    float4 p = float4(Pos.x, height, Pos.z, 1);
    WATER_OUT o;
    o.Pos = mul(p, mWVP);
    o.Proj = float4(0.5 * (o.Pos.x + o.Pos.w), 0.5 * (o.Pos.w - o.Pos.y), o.Pos.z, o.Pos.w);
    o.Normal = normalize(float3(-(slopeA + slopeB).x, 1, -(slopeA + slopeB).y));
    o.View = vEye - p.xyz;
    return o;
}

float4 PS(WATER_OUT i) : COLOR
{
    float3 n = normalize(i.Normal);
    float3 v = normalize(i.View);
    float3 r = reflect(-v, n);
    float3 t = refract(-v, n, eta);
    float fresnel = 0.02 + 0.98 * pow(1 - saturate(dot(n, v)), 5);
    float4 above = tex2Dproj(Reflection, i.Proj + float4(r.xz * 0.1, 0, 0));
    float4 below = tex2Dproj(Refraction, i.Proj + float4(t.xz * 0.1, 0, 0));
    return lerp(below, above, fresnel);
}

technique Water
{
    pass P0
    {
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_a PS();
        AlphaBlendEnable = false;
    }
}
