// Cover-map shading of the terrain.
//
// Pass 0 draws the mesh flat in texture space and stores the terrain height
// (0 to 1) in every channel of the source image. Pass 1 is one step of a ray
// walked towards the light across that image: it compares the height vOffset
// away with the height here raised by fRayHeight. Pass 2 draws the lit mesh,
// its shadow factor blended from the cover maps by vWeight.

// Height of the terrain's top in mesh units: heights are stored over it.
static const float fHeightRange = 1.5;
// How fast a ray that dips under the terrain goes dark.
static const float fSharpness = 16.0;
// The ray rises 1/256 of the height range per texel of a 512-texel image that
// spans 8 mesh units: a slope of (1.5 / 256) / (8 / 512) = 0.375.
static const float fLightSlope = 0.375;
static const float fAmbient = 0.25;

float4x4 mWVP : WORLDVIEWPROJECTION;
float fRayHeight;
float4 vOffset;
float4 vWeight[8];

texture SrcTex;
texture CoverTex0;
texture CoverTex1;
texture CoverTex2;
texture CoverTex3;
texture CoverTex4;
texture CoverTex5;
texture CoverTex6;
texture CoverTex7;

sampler HeightSampler = sampler_state {
    Texture = <SrcTex>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

sampler ColorSampler = sampler_state {
    Texture = <SrcTex>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
    AddressU = Wrap;
    AddressV = Wrap;
};

#define COVER_SAMPLER(name, tex) \
    sampler name = sampler_state { \
        Texture = <tex>; \
        MinFilter = Linear; \
        MagFilter = Linear; \
        MipFilter = None; \
        AddressU = Clamp; \
        AddressV = Clamp; \
    }

COVER_SAMPLER(Cover0, CoverTex0);
COVER_SAMPLER(Cover1, CoverTex1);
COVER_SAMPLER(Cover2, CoverTex2);
COVER_SAMPLER(Cover3, CoverTex3);
COVER_SAMPLER(Cover4, CoverTex4);
COVER_SAMPLER(Cover5, CoverTex5);
COVER_SAMPLER(Cover6, CoverTex6);
COVER_SAMPLER(Cover7, CoverTex7);

struct MeshInput {
    float3 pos : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

// Pass 0: the mesh laid out over the image by its texture coordinates.
struct HeightVertex {
    float4 pos : POSITION;
    float height : TEXCOORD0;
};

HeightVertex HeightVS(MeshInput input)
{
    HeightVertex output;
    output.pos = float4(input.uv.x * 2.0 - 1.0, 1.0 - input.uv.y * 2.0, 0.5, 1.0);
    output.height = input.pos.y / fHeightRange;
    return output;
}

float4 HeightPS(float height : TEXCOORD0) : COLOR0
{
    return saturate(height).xxxx;
}

// Pass 1: one ray step over the whole image.
struct RayVertex {
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
};

RayVertex RayVS(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    RayVertex output;
    output.pos = float4(pos, 1.0);
    output.uv = uv;
    return output;
}

float4 RayPS(float2 uv : TEXCOORD0) : COLOR0
{
    float h0 = tex2D(HeightSampler, uv).r;
    float h = tex2D(HeightSampler, uv + vOffset.xy).r;
    return saturate(1.0 - (h - h0 - fRayHeight) * fSharpness).xxxx;
}

// Pass 2: the lit mesh.
struct SceneVertex {
    float4 pos : POSITION;
    float2 uv : TEXCOORD0;
    float3 normal : TEXCOORD1;
};

SceneVertex SceneVS(MeshInput input)
{
    SceneVertex output;
    output.pos = mul(float4(input.pos, 1.0), mWVP);
    output.uv = input.uv;
    output.normal = input.normal;
    return output;
}

// The light's azimuth, rebuilt from the weights of the 32 directions k * pi / 16
// (channel c of weight m belongs to direction 4m + c).
float2 LightAzimuth()
{
    float2 dir = float2(0.0, 0.0);
    for (int m = 0; m < 8; m++) {
        for (int c = 0; c < 4; c++) {
            float theta = (m * 4 + c) * 3.14159265 / 16.0;
            dir += vWeight[m][c] * float2(cos(theta), sin(theta));
        }
    }
    return dir;
}

float4 ScenePS(SceneVertex input) : COLOR0
{
    float shadow = dot(tex2D(Cover0, input.uv), vWeight[0])
                 + dot(tex2D(Cover1, input.uv), vWeight[1])
                 + dot(tex2D(Cover2, input.uv), vWeight[2])
                 + dot(tex2D(Cover3, input.uv), vWeight[3])
                 + dot(tex2D(Cover4, input.uv), vWeight[4])
                 + dot(tex2D(Cover5, input.uv), vWeight[5])
                 + dot(tex2D(Cover6, input.uv), vWeight[6])
                 + dot(tex2D(Cover7, input.uv), vWeight[7]);
    // Texture u runs along x and v along z, so the azimuth lies in the x-z plane.
    float2 azimuth = LightAzimuth();
    float3 light = normalize(float3(azimuth.x, fLightSlope * length(azimuth), azimuth.y));
    float diffuse = saturate(dot(normalize(input.normal), light));
    float4 color = tex2D(ColorSampler, input.uv);
    return float4(color.rgb * (fAmbient + (1.0 - fAmbient) * diffuse * shadow), 1.0);
}

technique TShader
{
    pass P0
    {
        ZEnable = FALSE;
        ZWriteEnable = FALSE;
        CullMode = None;
        AlphaBlendEnable = FALSE;
        VertexShader = compile vs_2_0 HeightVS();
        PixelShader = compile ps_2_0 HeightPS();
    }
    pass P1
    {
        ZEnable = FALSE;
        ZWriteEnable = FALSE;
        CullMode = None;
        VertexShader = compile vs_2_0 RayVS();
        PixelShader = compile ps_2_0 RayPS();
    }
    pass P2
    {
        ZEnable = TRUE;
        ZWriteEnable = TRUE;
        CullMode = CCW;
        AlphaBlendEnable = FALSE;
        VertexShader = compile vs_2_0 SceneVS();
        PixelShader = compile ps_2_0 ScenePS();
    }
}
