// The fixture of the scene's tests: a CCoverMapApp on a recording device with
// a recording effect, a loaded mesh of two materials (the first textured),
// and helpers to read the log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cover_map_app.h"
#include "recording_shell.h"
#include "scene_doubles.h"

// Expected call texts, in the log's own format.
inline std::string renderState(D3DRENDERSTATETYPE state, DWORD value) {
    return callText("SetRenderState", (int)state, value);
}
inline std::string stageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    return callText("SetTextureStageState", stage, (int)type, value);
}
inline std::string samplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    return callText("SetSamplerState", sampler, (int)type, value);
}

inline std::uint32_t bitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }

// Compares two call sequences and reports the first place they part, with a
// little context, instead of printing thousands of lines.
inline void expectSequence(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    size_t common = std::min(actual.size(), expected.size());
    for (size_t i = 0; i < common; i++) {
        if (actual[i] == expected[i]) continue;
        std::string context;
        for (size_t c = i >= 3 ? i - 3 : 0; c < i; c++) context += "  " + actual[c] + "\n";
        ADD_FAILURE() << "call " << i << " is " << actual[i] << ", expected " << expected[i] << "\nafter:\n" << context;
        return;
    }
    if (actual.size() != expected.size()) {
        ADD_FAILURE() << actual.size() << " calls, expected " << expected.size() << "; first difference: "
                      << (actual.size() > common ? "extra " + actual[common] : "missing " + expected[common]);
    }
}

class SceneFixture : public ShellEnvironmentTest {
protected:
    static constexpr const char* kTechniqueHandle = "technique-handle";
    static constexpr const char* kWVPHandle = "wvp-handle";
    static constexpr const char* kSrcTexHandle = "srctex-handle";

    void SetUp() override {
        ShellEnvironmentTest::SetUp();
        g_fakeD3DX = FakeD3DX{};
        g_pFontRecorder = &recorder;
        app = std::make_unique<CCoverMapApp>();
        app->pDevice = &device;
        app->pEffect = &effect;
        // Handles that differ from the names tell a use by handle from one by name.
        app->hTechnique = kTechniqueHandle;
        app->hWVP = kWVPHandle;
        app->hSrcTex = kSrcTexHandle;
        app->backBufferDesc.Width = 640;
        app->backBufferDesc.Height = 480;
        loadMesh(2);
    }

    void TearDown() override {
        app->pDevice = nullptr;
        app->pEffect = nullptr;
        app.reset();
        g_pFontRecorder = nullptr;
        g_fakeD3DX = FakeD3DX{};
        ShellEnvironmentTest::TearDown();
    }

    // What a mesh load leaves: the system-memory mesh, its materials, and a
    // texture for material 0 only.
    void loadMesh(DWORD dwMaterials) {
        CMeshObject* pMesh = app->pMesh;
        pMesh->Destroy();
        sourceMesh.clone = &deviceMesh;
        sourceMesh.AddRef();
        pMesh->pSourceMesh = &sourceMesh;
        pMesh->dwMaterialCount = dwMaterials;
        if (dwMaterials == 0) return;
        pMesh->pMaterialArray = new D3DMATERIAL9[dwMaterials]();
        pMesh->ppTextureArray = new IDirect3DTexture9*[dwMaterials]();
        grass.AddRef();
        pMesh->ppTextureArray[0] = &grass;
    }

    // The log's texts from the first call with this text on.
    std::vector<std::string> textsFrom(const std::string& first) const {
        std::vector<std::string> texts = recorder.texts();
        auto found = std::find(texts.begin(), texts.end(), first);
        return std::vector<std::string>(found, texts.end());
    }

    CallRecorder recorder;
    RecordingDevice device{recorder};
    RecordingEffect effect{recorder};
    RecordingMesh sourceMesh{recorder, "sourceMesh"};
    RecordingMesh deviceMesh{recorder, "deviceMesh"};
    RecordingTexture grass{recorder, "grass"};
    std::unique_ptr<CCoverMapApp> app;
};
