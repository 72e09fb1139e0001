// Matrix palette skinning: four bones per vertex from a palette of 3x4
// matrices indexed at run time, the palette size a static const, the bone
// loop bounded by another; weights sum to one with the last one implied.
static const int MAX_BONES = 2 * 13;
static const int BONES_PER_VERTEX = 4;

float4x3 mPalette[MAX_BONES];
matrix<float, 4, 4> mViewProj;

struct VS_IN {
    float4 Pos : POSITION;
    float3 Weights : BLENDWEIGHT;
    float4 Indices : BLENDINDICES;
    vector<float, 3> Normal : NORMAL;
};

struct VS_OUT {
    float4 Pos : POSITION;
    float3 Normal : TEXCOORD0;
    float4 Color : COLOR0;
};

VS_OUT VS(VS_IN i)
{
    float weights[BONES_PER_VERTEX] = (float[BONES_PER_VERTEX])0;
    float last = 1;
    for (int k = 0; k < BONES_PER_VERTEX - 1; k++)
        weights[k] = i.Weights[k], last -= i.Weights[k];
    weights[BONES_PER_VERTEX - 1] = last;

    float3 pos = 0, normal = 0;
    for (int b = 0; b < BONES_PER_VERTEX; b++) {
        const float4x3 bone = mPalette[i.Indices[b]];
        pos += mul(i.Pos, bone) * weights[b];
        normal += mul(i.Normal, (float3x3)bone) * weights[b];
    }
    VS_OUT o;
    o.Pos = mul(float4(pos, 1), mViewProj);
    o.Normal = normalize(normal);
    o.Color = float4(weights[0], weights[1], weights[2], weights[3]);
    return o;
}

technique Skin
{
    pass P0
    {
        VertexShader = compile vs_2_0 VS();
        PixelShader = NULL;
    }
}
