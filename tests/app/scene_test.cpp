// The scene application: its settings, the device test, the loading message,
// the loading and release of its resources, and the process entry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "cover_map_app.h"
#include "fake_d3dx.h"
#include "recording_shell.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Calls the application's hooks directly, in place of the shell, and checks their status, the
// app's fields and the traces they leave in boxes, debugLines and log. Mesh and effect loading go
// through the replaceable functions of g_fakeD3DX, which a test installs before it calls
// CreateDeviceResources. SetUp and TearDown reset that global, so one test's loaders do not reach
// the next. Most tests create an app on the stack, lend it a fake device, and take the device back
// and call ShutdownScene before leaving.
class SceneTest : public ShellEnvironmentTest {
protected:
    void SetUp() override {
        ShellEnvironmentTest::SetUp();
        g_fakeD3DX = FakeD3DX{};
    }
    void TearDown() override {
        // Installed loaders hold pointers and references to locals of the test body, which are
        // gone by now, so they must not outlive the test.
        g_fakeD3DX = FakeD3DX{};
        ShellEnvironmentTest::TearDown();
    }
};

TEST_F(SceneTest, ConstructorChangesTheShellsSettings) {
    CCoverMapApp app;
    EXPECT_STREQ(app.pszTitle, "main");
    EXPECT_EQ(app.dwInitialWidth, 512u);
    EXPECT_EQ(app.dwInitialHeight, 512u);
    EXPECT_TRUE(app.devEnum.needsDepthBuffer);
    EXPECT_TRUE(app.bLoading);
    EXPECT_EQ(app.fAngleX, -0.5f);
    EXPECT_EQ(app.fAngleY, 0.0f);
    EXPECT_EQ(app.fDistance, 13.0f);
    ASSERT_NE(app.pFont, nullptr);
    EXPECT_STREQ(app.pFont->strFaceName, "Arial");
    EXPECT_EQ(app.pFont->dwPointSize, 12u);
    EXPECT_EQ(app.pFont->dwStyleFlags, (DWORD)FONTSTYLE_BOLD);
    // The mesh object exists from construction on but stays empty until device resources are
    // created.
    ASSERT_NE(app.pMesh, nullptr);
    EXPECT_EQ(app.pMesh->pSourceMesh, nullptr);
    EXPECT_EQ(app.pEffect, nullptr);
    // The constructor registers the app as the global shell, which is how static callbacks find
    // it.
    EXPECT_EQ(g_pShell, &app);
    EXPECT_EQ(nPauseCount, 1);
    app.ShutdownScene();
}

TEST_F(SceneTest, AcceptDeviceNeedsPixelShader2AndVertexShader11OrSoftwareProcessing) {
    struct Case {
        // Pixel shader 2.0 is required in every row that passes. Vertex shader 1.1 is required
        // unless vertices are processed in software, and mixed processing counts as hardware here:
        // with no vertex shader it is refused.
        DWORD ps, vs, behaviour;
        HRESULT expected;
    } cases[] = {
        {D3DPS_VERSION(2, 0), 0, D3DCREATE_SOFTWARE_VERTEXPROCESSING, S_OK},
        {D3DPS_VERSION(2, 0), 0, D3DCREATE_HARDWARE_VERTEXPROCESSING, E_FAIL},
        {D3DPS_VERSION(2, 0), 0, D3DCREATE_MIXED_VERTEXPROCESSING, E_FAIL},
        {D3DPS_VERSION(2, 0), D3DVS_VERSION(1, 0), D3DCREATE_HARDWARE_VERTEXPROCESSING, E_FAIL},
        {D3DPS_VERSION(2, 0), D3DVS_VERSION(1, 1), D3DCREATE_HARDWARE_VERTEXPROCESSING, S_OK},
        {D3DPS_VERSION(2, 0), D3DVS_VERSION(1, 1), D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, S_OK},
        {D3DPS_VERSION(3, 0), D3DVS_VERSION(3, 0), D3DCREATE_MIXED_VERTEXPROCESSING, S_OK},
        {D3DPS_VERSION(1, 4), D3DVS_VERSION(3, 0), D3DCREATE_SOFTWARE_VERTEXPROCESSING, E_FAIL},
        {D3DPS_VERSION(1, 4), D3DVS_VERSION(3, 0), D3DCREATE_HARDWARE_VERTEXPROCESSING, E_FAIL},
    };
    CCoverMapApp app;
    for (const Case& c : cases) {
        // The caps are zeroed, so nothing but the two shader versions and the behaviour can decide
        // the result.
        D3DCAPS9 caps{};
        caps.PixelShaderVersion = c.ps;
        caps.VertexShaderVersion = c.vs;
        EXPECT_EQ(app.AcceptDevice(&caps, c.behaviour, D3DFMT_X8R8G8B8), c.expected)
            << std::hex << c.ps << " " << c.vs << " " << c.behaviour;
    }
    app.ShutdownScene();
}

TEST_F(SceneTest, AcceptComboCallbackTurnsProcessingTypesIntoBehaviourFlags) {
    // The base constructor makes this object the global shell, so the static callback ends up in
    // the override, which notes the flags it is given.
    struct Recorder : CCoverMapApp {
        std::vector<DWORD> seen;
        HRESULT AcceptDevice(const D3DCAPS9*, DWORD dwBehavior, D3DFORMAT) override {
            seen.push_back(dwBehavior);
            // Refusing 0 lets the test see that the callback turns a failure status into FALSE.
            return dwBehavior == 0 ? E_FAIL : S_OK;
        }
    } app;
    D3DCAPS9 caps{};
    EXPECT_TRUE(CAppShell::AcceptComboCallback(&caps, SOFTWARE_VP, D3DFMT_X8R8G8B8));
    EXPECT_TRUE(CAppShell::AcceptComboCallback(&caps, MIXED_VP, D3DFMT_X8R8G8B8));
    EXPECT_TRUE(CAppShell::AcceptComboCallback(&caps, HARDWARE_VP, D3DFMT_X8R8G8B8));
    EXPECT_TRUE(CAppShell::AcceptComboCallback(&caps, PURE_HARDWARE_VP, D3DFMT_X8R8G8B8));
    // An unknown processing type becomes behaviour 0 and is still passed to AcceptDevice, as the
    // fifth entry in seen shows.
    EXPECT_FALSE(CAppShell::AcceptComboCallback(&caps, (VertexProcessingType)7, D3DFMT_X8R8G8B8));
    EXPECT_THAT(app.seen,
                ElementsAre((DWORD)D3DCREATE_SOFTWARE_VERTEXPROCESSING, (DWORD)D3DCREATE_MIXED_VERTEXPROCESSING,
                            (DWORD)D3DCREATE_HARDWARE_VERTEXPROCESSING,
                            (DWORD)(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE), 0u));
    app.ShutdownScene();
}

// The box around every pixel that is not the white background.
struct InkBox {
    // The box starts inside out, so the first ink pixel sets all four edges. An image without ink
    // leaves it that way with pixels at 0, so callers check the count before they use the edges.
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    int pixels = 0;
};
InkBox findInk(const ShownImage& image) {
    InkBox box;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            // The mask drops the top byte, so pixels are compared by colour alone. Rows are stored
            // one after another, width pixels each.
            std::uint32_t p = image.pixels[(size_t)y * image.width + x] & 0xFFFFFF;
            if (p == 0xFFFFFF) continue;
            ++box.pixels;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    return box;
}

TEST_F(SceneTest, LoadingMessageIsDrawnOnceInTheMiddleOfTheClientArea) {
    CCoverMapApp app;
    app.CreateMainWindow(GetModuleHandleA(NULL));
    ASSERT_NE(app.hMainWnd, nullptr);
    RECT rc;
    GetClientRect(app.hMainWnd, &rc);
    EXPECT_EQ(rc.right - rc.left, 512);
    EXPECT_EQ(rc.bottom - rc.top, 512);
    char title[32];
    GetWindowTextA(app.hMainWnd, title, sizeof title);
    EXPECT_STREQ(title, "main");

    // InitScene draws the message and clears bLoading, which the constructor had set.
    ASSERT_EQ(app.InitScene(), S_OK);
    EXPECT_FALSE(app.bLoading);

    // The window shows its menu bar above the client area; the text is looked for below it.
    ShownImage image = mainWindowImage();
    ASSERT_EQ(image.width, 512);
    ASSERT_GT(image.height, 512);
    // Removes the rows above the client area from the front of the pixel array. An image 532 rows
    // high would lose 20 rows, or 10240 pixels, so that y = 0 becomes the client area's first row.
    image.pixels.erase(image.pixels.begin(), image.pixels.begin() + (image.height - 512) * 512);
    image.height = 512;
    InkBox ink = findInk(image);
    ASSERT_GT(ink.pixels, 200) << "no text was drawn";
    // One line of text, centred both ways.
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 255.5, 3.0);
    // The middle of rows 0 to 511 is 255.5. The tolerance is there because the inked part of the
    // letters need not fill the line's box evenly.
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 255.5, 4.0);
    EXPECT_GT(ink.right - ink.left, 100);
    // Ink more than 100 pixels wide but under 30 high means a single line.
    EXPECT_LT(ink.bottom - ink.top, 30);
    // Dark text on the white background, in the context's default colours.
    std::uint32_t darkest = 0xFFFFFF;
    for (std::uint32_t p : image.pixels) darkest = std::min(darkest, p & 0xFFFFFF);
    // The smallest packed colour is taken as the darkest pixel, and its lowest byte, the blue
    // channel, must be near black.
    EXPECT_LT(darkest & 0xFF, 0x40u);

    // Later paints are the shell's alone: nothing more reaches the screen.
    int presents = mainWindowPresentCount();
    SendMessageA(app.hMainWnd, WM_PAINT, 0, 0);
    // bLoading is now clear, so another paint does not draw the message again and the count stays
    // the same.
    EXPECT_EQ(mainWindowPresentCount(), presents);

    SendMessageA(app.hMainWnd, WM_CLOSE, 0, 0);
}

TEST_F(SceneTest, MissingMeshFailsWithTheLoadersStatusAndTracesLoadBG) {
    // The loader fails without touching its outputs, as for a file that does not exist.
    g_fakeD3DX.loadMesh = [](LPCSTR, DWORD, LPD3DXBUFFER*, LPD3DXBUFFER*, DWORD*, LPD3DXMESH*) {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    };
    CCoverMapApp app;
    FakeDevice device;
    app.pDevice = &device;
    EXPECT_EQ(app.CreateDeviceResources(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // The mesh is loaded first, and its failure ends the creation before the effect is tried. It
    // is reported in the debug trace, without a message box.
    EXPECT_EQ(g_fakeD3DX.createEffectCalls, 0);
    EXPECT_TRUE(boxes.empty());
    ASSERT_FALSE(debugLines.empty());
    EXPECT_THAT(debugLines.back(), HasSubstr("Load BG"));
    EXPECT_THAT(debugLines.back(), HasSubstr("main.cpp("));
    EXPECT_THAT(debugLines.back(), HasSubstr("ERROR_FILE_NOT_FOUND"));
    // The device was declared after the app and is destroyed before it, so the pointer is cleared
    // while both still exist.
    app.pDevice = nullptr;
    app.ShutdownScene();
}

// A loader that hands out a mesh with one untextured material.
void installMeshLoader(FakeMesh* mesh, std::string* loadedName) {
    // The lambda keeps the two raw pointers, so the mesh and the string must live as long as the
    // loader is installed. The adjacency buffer's 12 bytes of 0xFF are three indices of −1, one
    // triangle without neighbours.
    g_fakeD3DX.loadMesh = [mesh, loadedName](LPCSTR name, DWORD options, LPD3DXBUFFER* adjacency,
                                             LPD3DXBUFFER* materials, DWORD* count, LPD3DXMESH* out) {
        *loadedName = name;
        EXPECT_EQ(options, (DWORD)D3DXMESH_SYSTEMMEM);
        *adjacency = new FakeBuffer(std::vector<unsigned char>(12, 0xFF));
        // Zeroing leaves the texture file name null, which is why the material ends up with a null
        // texture entry.
        D3DXMATERIAL material{};
        material.MatD3D.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
        std::vector<unsigned char> bytes(sizeof material);
        // The buffer holds the raw bytes of an array of D3DXMATERIAL, here with one element.
        memcpy(bytes.data(), &material, sizeof material);
        *materials = new FakeBuffer(bytes);
        *count = 1;
        *out = mesh;
        return S_OK;
    };
}

TEST_F(SceneTest, EffectCompileErrorShowsTheCompilersTextAndKeepsTheMesh) {
    FakeMesh mesh(&log);
    std::string loadedName;
    installMeshLoader(&mesh, &loadedName);
    const std::string errors = "hlsl.fx(12,5): error: unexpected token 'float4'";
    // Imitates a failed compile: no effect, an error buffer with the compiler's text and a failure
    // status.
    g_fakeD3DX.createEffect = [&](LPCSTR file, DWORD flags, LPD3DXEFFECT* effect, LPD3DXBUFFER* errorBuffer) {
        EXPECT_STREQ(file, "hlsl.fx");
        EXPECT_EQ(flags, (DWORD)D3DXSHADER_DEBUG);
        *effect = nullptr;
        *errorBuffer = FakeBuffer::fromText(errors);
        return D3DXERR_INVALIDDATA;
    };
    CCoverMapApp app;
    FakeDevice device;
    app.pDevice = &device;
    EXPECT_EQ(app.CreateDeviceResources(), D3DXERR_INVALIDDATA);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "ERROR");
    // The box shows the contents of the error buffer unchanged, while the returned status is the
    // one from the failed call.
    EXPECT_EQ(boxes[0].text, errors);
    EXPECT_EQ(boxes[0].type, (UINT)MB_OK);
    EXPECT_THAT(debugLines.back(), HasSubstr("CreateEffectFromFile"));
    EXPECT_EQ(app.pMesh->pSourceMesh, &mesh);  // stays loaded until the shell destroys it

    app.DestroyDeviceResources();
    // Destroying must work after a creation that stopped halfway: the mesh is released and its
    // material count returns to 0 although no effect exists.
    EXPECT_EQ(mesh.refs, 0u);
    EXPECT_EQ(app.pMesh->dwMaterialCount, 0u);
    app.pDevice = nullptr;
    app.ShutdownScene();
}

TEST_F(SceneTest, CreatedResourcesAreLookedUpAndReleasedByTheHooks) {
    // Both fakes write to the shared log, so their calls can be checked in one order. They are
    // declared before the app and therefore outlive it.
    FakeMesh mesh(&log);
    FakeEffect effect(&log);
    std::string loadedName;
    installMeshLoader(&mesh, &loadedName);
    g_fakeD3DX.createEffect = [&](LPCSTR, DWORD, LPD3DXEFFECT* out, LPD3DXBUFFER* errorBuffer) {
        *out = &effect;
        *errorBuffer = nullptr;
        return S_OK;
    };
    // The mesh file is found in the current directory and loaded by its full path.
    std::filesystem::path previous = std::filesystem::current_path();
    // The process id in the name keeps test processes that run side by side out of each other's
    // directory.
    std::filesystem::path scratch = std::filesystem::temp_directory_path() / ("scene-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    std::filesystem::current_path(scratch);
    // The file just has to exist to be found: the installed loader never reads its contents.
    std::ofstream("map.x") << "xof 0303txt 0032\n";

    CCoverMapApp app;
    FakeDevice device;
    app.pDevice = &device;
    HRESULT hr = app.CreateDeviceResources();
    // The directory is restored and removed before the assertion, because a failed ASSERT leaves
    // the test at once and later tests would run in the scratch directory.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(scratch);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(std::filesystem::path(loadedName), scratch / "map.x");
    EXPECT_EQ(mesh.optimizeFlags, (DWORD)(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE));
    ASSERT_EQ(app.pMesh->dwMaterialCount, 1u);
    // The diffuse colour set by the loader has arrived in the app's own material array.
    EXPECT_EQ(app.pMesh->pMaterialArray[0].Diffuse.g, 0.25f);
    EXPECT_EQ(app.pMesh->ppTextureArray[0], nullptr);
    EXPECT_EQ(app.pFont->pDevice, &device);
    // The fake effect's handles read as the names that were looked up, so these checks tie each
    // field to its parameter.
    EXPECT_STREQ(app.hTechnique, "TShader");
    EXPECT_STREQ(app.hWVP, "mWVP");
    EXPECT_STREQ(app.hSrcTex, "SrcTex");
    EXPECT_THAT(log, ElementsAre("mesh.OptimizeInplace", "GetTechniqueByName(TShader)", "GetParameterByName(NULL,mWVP)",
                                 "GetParameterByName(NULL,SrcTex)"));

    log.clear();
    EXPECT_EQ(app.InvalidateDeviceResources(), S_OK);
    // Invalidating tells the effect that the device is lost but releases neither the effect nor
    // the mesh.
    EXPECT_THAT(log, ElementsAre("effect.OnLostDevice"));
    log.clear();
    EXPECT_EQ(app.DestroyDeviceResources(), S_OK);
    // ElementsAre also fixes the order: the effect is released before the mesh, once each.
    EXPECT_THAT(log, ElementsAre("effect.Release", "mesh.Release"));
    EXPECT_EQ(app.pEffect, nullptr);
    EXPECT_EQ(app.pFont->pDevice, nullptr);

    // Release hooks may run again when nothing is left.
    EXPECT_EQ(app.InvalidateDeviceResources(), S_OK);
    EXPECT_EQ(app.DestroyDeviceResources(), S_OK);
    EXPECT_EQ(app.ShutdownScene(), S_OK);
    EXPECT_EQ(app.pMesh, nullptr);
    EXPECT_EQ(app.pFont, nullptr);
    // The second shutdown and the invalidation after it run with pMesh, pFont and pEffect already
    // null, so the hooks have to check them.
    EXPECT_EQ(app.ShutdownScene(), S_OK);
    EXPECT_EQ(app.InvalidateDeviceResources(), S_OK);
    app.pDevice = nullptr;
}

TEST_F(SceneTest, FailedCreateEndsTheEntryWithExitCodeZeroAfterTheDestructor) {
    // Runs the whole entry point. The failed creation shows one box captioned with the window
    // title, and the exit code is still 0.
    EXPECT_EQ(WinMain(GetModuleHandleA(NULL), NULL, (LPSTR) "", SW_SHOWDEFAULT), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "main");
    // The app registered itself when it was constructed, so a null pointer here shows that it was
    // unregistered before the entry returned.
    EXPECT_EQ(g_pShell, nullptr);
}

}  // namespace
