// Particles as point sprites: each instance carries its own transform as
// a matrix input (four TEXCOORD registers) and an age; the vertex shader
// writes a point size, the pixel shader a soft round sprite that fades and
// is clipped outside its circle. The stock of particles is counted in a
// macro-built name.
#define STOCK(n) n##_PARTICLES
#define MANY_PARTICLES 64

float4x4 mViewProj;
float fViewportHeight = 600;
float fLifetime = 2;
static const float maxSize = STOCK(MANY) / 4;

struct PARTICLE_IN {
    float4 Corner : POSITION;
    float4x4 Instance : TEXCOORD1;
    float Age : TEXCOORD5;
};

struct PARTICLE_OUT {
    float4 Pos : POSITION;
    float Size : PSIZE;
    float4 Color : COLOR0;
    float2 Tex : TEXCOORD0;
};

PARTICLE_OUT VS(PARTICLE_IN i)
{
    PARTICLE_OUT o = (PARTICLE_OUT)0;
    const float life = saturate(i.Age / fLifetime);
    o.Pos = mul(mul(i.Corner, i.Instance), mViewProj);
    o.Size = min(fViewportHeight * 0.05 * (1 + life) / o.Pos.w, maxSize);
    o.Color = float4(1, 1 - life, 0.25, 1 - life * life);
    o.Tex = i.Corner.xy * 0.5 + 0.5;
    return o;
}

float4 PS(float4 Color : COLOR0, float2 Tex : TEXCOORD0) : COLOR
{
    float2 d = Tex * 2 - 1;
    float r2 = dot(d, d);
    clip(1 - r2);
    return Color * float4(1, 1, 1, smoothstep(1, 0.5, r2));
}

technique Particles
{
    pass P0
    {
        VertexShader = compile vs_1_1 VS();
        PixelShader = compile ps_1_4 PS();
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = One;
        ZWriteEnable = false;
        // Drawn as point sprites sized by the program, within the device's limits.
        PointSpriteEnable = true;
        PointScaleEnable = false;
        PointSize = 8;
        PointSize_Min = 1;
        PointSize_Max = 64;
        PointScale_A = 1;
        PointScale_B = 0;
        PointScale_C = 0;
    }
}
