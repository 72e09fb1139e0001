// Per-pixel Blinn-Phong lighting with a point light, written the way
// effect files of its kind are: a typedef, a zero-cast output structure,
// truncating products with the 4x4 world matrix, lit() for the terms.
typedef float3 Vec3;

float4x4 mWorld : WORLD;
float4x4 mWVP : WORLDVIEWPROJECTION;
Vec3 vLightPos = {0, 10, 0};
Vec3 vEye = {0, 0, -10};
float fShininess = 16;
float4 cDiffuse = {1, 0.5, 0.25, 1};

Texture tDiffuse;
Sampler2D sDiffuse = sampler_state { Texture = <tDiffuse>; MinFilter = Linear; MagFilter = Linear; };

struct VS_OUTPUT {
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD0;
    Vec3 Normal : TEXCOORD1;
    Vec3 World : TEXCOORD2;
};

VS_OUTPUT VS(float4 Pos : POSITION, float3 Normal : NORMAL, float2 Tex : TEXCOORD0)
{
    VS_OUTPUT o = (VS_OUTPUT)0;
    o.Pos = mul(Pos, mWVP);
    o.World = mul(Pos, mWorld);           // float4 into float3: truncated
    o.Normal = mul(Normal, mWorld);       // float3 times float4x4: the first three rows
    o.Tex = Tex;
    return o;
}

float4 PS(VS_OUTPUT i) : COLOR0
{
    Vec3 n = normalize(i.Normal);
    Vec3 l = normalize(vLightPos - i.World);
    Vec3 h = normalize(l + normalize(vEye - i.World));
    float4 terms = lit(dot(n, l), dot(n, h), fShininess);
    float4 base = tex2D(sDiffuse, i.Tex) * cDiffuse;
    return float4(base.rgb * terms.y + terms.z, base.a);
}

technique Lit
{
    pass P0
    {
        VertexShader = compile vs_1_1 VS();
        PixelShader = compile ps_2_0 PS();
        ZEnable = true;
        CullMode = CCW;
    }
}
