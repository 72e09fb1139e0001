// Loops, intrinsics, casts, samplers, annotations and techniques with states.
float4x4 mWorldViewProj : WORLDVIEWPROJECTION;
float4 vWeight[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
static const int kTaps = 4;
texture SourceTex < string name = "source.png"; int level = 2; >;
sampler SourceSampler = sampler_state {
    Texture = <SourceTex>;
    MinFilter = Linear; MagFilter = Linear; MipFilter = Point;
    AddressU = Clamp; AddressV = Wrap;
};
void VS(float4 pos : POSITION, float3 n : NORMAL, float2 uv : TEXCOORD0, out float4 oPos : POSITION,
        out float2 oUv : TEXCOORD0, out float3 oN : TEXCOORD1) {
    oPos = mul(pos, mWorldViewProj);
    oUv = uv;
    oN = normalize(mul(n, (float3x3)mWorldViewProj));
}
float4 PS(float2 uv : TEXCOORD0, float3 n : TEXCOORD1) : COLOR {
    float4 sum = 0;
    [unroll] for (int k = 0; k < kTaps; ++k) {
        float4 t = tex2D(SourceSampler, uv + float2(k, -k) / 256.0);
        sum += dot(t, vWeight[k]) * (k % 2 == 0 ? 1 : 0.5);
    }
    if (n.x < 0) discard;
    return saturate(float4(sum.xyz * abs(n.x), lerp(0.2, 1, frac(sum.w))));
}
float4 PS2(float2 uv : TEXCOORD0) : COLOR0 {
    int3 c = int3(uv.xyx * 3);
    return float4(float3(c) / max(1, c.x), 1) + step(0.5, uv.y) * smoothstep(0, 1, uv.x) + pow(uv.x, 2.2);
}
technique TMain < string group = "fuzz"; > {
    pass P0 < float weight = 0.5; > {
        VertexShader = compile vs_3_0 VS();
        PixelShader = compile ps_3_0 PS();
        ZEnable = true; ZWriteEnable = false; CullMode = None;
        AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
        ColorWriteEnable = Red | Green | Blue;
    }
    pass P1 {
        VertexShader = compile vs_2_0 VS();
        PixelShader = compile ps_2_0 PS2();
        AlphaTestEnable = true; AlphaRef = 128; AlphaFunc = Greater;
    }
}
technique TSimple {
    pass { PixelShader = compile ps_2_0 PS2(); }
}
