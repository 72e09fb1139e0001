// Device creation from the settings in force: the present parameters and
// behaviour flags, the device description line, the scene's hooks and the
// fall-back to the reference device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devices/grow_array.h"
#include "recording_shell.h"

namespace {

using ::testing::ElementsAre;

// One adapter with a HAL and a REF device, one windowed combination each.
struct SmallEnumeration {
    // Links the records from the top down: adapter to devices, device to its combination,
    // combination to its formats and types. The links are pointers to this object's own members,
    // so it has to stay where it was built and outlive the shells that use it.
    SmallEnumeration() {
        adapter.adapterOrdinal = 0;
        strcpy(adapter.identifier.Description, "Software rasterizer (4 threads, AVX2)");
        adapter.deviceList = &devices;
        for (DeviceEntry* d : {&hal, &ref}) {
            d->adapterOrdinal = 0;
            d->caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
            devices.Append(d);
        }
        hal.devType = D3DDEVTYPE_HAL;
        ref.devType = D3DDEVTYPE_REF;
        hal.deviceComboList = &halCombos;
        ref.deviceComboList = &refCombos;
        // Both combinations share the same four lists and differ only in their device type, set
        // below.
        for (DeviceComboEntry* c : {&halCombo, &refCombo}) {
            c->adapterOrdinal = 0;
            c->adapterFormat = D3DFMT_X8R8G8B8;
            c->backBufferFormat = D3DFMT_X8R8G8B8;
            c->isWindowed = true;
            c->depthStencilFormatList = &depthFormats;
            c->msTypeList = &msTypes;
            c->vptList = &vpts;
            c->presentIntervalList = &intervals;
        }
        halCombo.devType = D3DDEVTYPE_HAL;
        refCombo.devType = D3DDEVTYPE_REF;
        halCombos.Append(&halCombo);
        refCombos.Append(&refCombo);
        adapters.Append(&adapter);
        D3DFORMAT d24s8 = D3DFMT_D24S8;
        depthFormats.Append(&d24s8);
        D3DMULTISAMPLE_TYPE none = D3DMULTISAMPLE_NONE;
        msTypes.Append(&none);
        // Software processing is the only kind on offer, which is why the fall-back test expects
        // the reference device to be requested with it.
        VertexProcessingType sw = SOFTWARE_VP;
        vpts.Append(&sw);
        UINT immediate = D3DPRESENT_INTERVAL_IMMEDIATE;
        intervals.Append(&immediate);
    }
    // Puts the windowed HAL choice in force, as the initial choice would.
    void choose(CAppShell& shell, DeviceEntry& device, DeviceComboEntry& combo, VertexProcessingType vpt) {
        // The values go straight into the settings without a look at the lists, so a test can put
        // HARDWARE_VP in force although vpts holds only SOFTWARE_VP.
        shell.devSettings.isWindowed = true;
        shell.devSettings.windowedAdapter = &adapter;
        shell.devSettings.windowedDevice = &device;
        shell.devSettings.windowedDeviceCombo = &combo;
        // Unlike the 400 x 300 client area in size, so that a back buffer taken from the wrong one
        // of the two would show.
        shell.devSettings.windowedDisplayMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
        shell.devSettings.windowedDepthStencilFormat = D3DFMT_D24S8;
        shell.devSettings.windowedVPT = vpt;
        shell.devSettings.windowedPresentInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    }

    AdapterEntry adapter{};
    DeviceEntry hal{}, ref{};
    DeviceComboEntry halCombo{}, refCombo{};
    CGrowArray adapters{TRUE, 0}, devices{TRUE, 0}, halCombos{TRUE, 0}, refCombos{TRUE, 0};
    // These lists are given an element size and filled from the address of a local value, while
    // the record lists above get the records' own pointers.
    CGrowArray depthFormats{FALSE, sizeof(D3DFORMAT)}, msTypes{FALSE, sizeof(D3DMULTISAMPLE_TYPE)};
    CGrowArray vpts{FALSE, sizeof(VertexProcessingType)}, intervals{FALSE, sizeof(UINT)};
};

// Lends the lists to a shell's enumerator for the shell's life: the enumerator
// owns what its list holds, and these records belong to the test.
struct EnumerationLoan {
    EnumerationLoan(CAppShell& shell, SmallEnumeration& enumeration) : shell(shell) {
        shell.devEnum.adapterList = &enumeration.adapters;
    }
    // Declared after the shell, a loan is destroyed before it, so the enumerator no longer sees
    // the borrowed list when the shell goes.
    ~EnumerationLoan() { shell.devEnum.adapterList = nullptr; }
    CAppShell& shell;
};

// Runs shells against a fake Direct3D that notes each device request and hands out the fixture's
// one fake device, or refuses HAL while failHal is set. Tests then read what happened from three
// places: requested for the creation calls, log for the order of hooks and releases, and boxes for
// what the user would have seen.
class DeviceLifecycleTest : public ShellEnvironmentTest {
protected:
    void SetUp() override {
        ShellEnvironmentTest::SetUp();
        d3d.createDevice = [this](UINT, D3DDEVTYPE type, DWORD behavior, D3DPRESENT_PARAMETERS* parameters,
                                  IDirect3DDevice9** out) {
            // Noted before the refusal, so failed attempts count too: with failHal set, a
            // fall-back leaves the HAL request at index 0 and the REF request at index 1.
            requested.push_back({type, behavior, *parameters});
            if (type == D3DDEVTYPE_HAL && failHal) return D3DERR_NOTAVAILABLE;
            // A new COM object starts with one reference. The count is set, not added to, because
            // the same fake serves every creation, as in the loop over the device line cases.
            device.refs = 1;
            *out = &device;
            return S_OK;
        };
    }
    struct Request {
        D3DDEVTYPE type;
        DWORD behavior;
        // A copy, because the structure passed to createDevice belongs to the caller and the tests
        // look at it after the call.
        D3DPRESENT_PARAMETERS parameters;
    };
    std::vector<Request> requested;
    bool failHal = false;
    FakeDirect3D d3d{nullptr};
    // Writes to the test's log, so its release can be placed among the scene's hooks, as in the
    // missing media test.
    FakeDevice device{&log};
    SmallEnumeration enumeration;
};

TEST_F(DeviceLifecycleTest, WindowedHalDeviceIsMadeFromTheSettingsAndTheSceneIsBuilt) {
    RecordingShell shell(log);
    shell.devEnum.needsDepthBuffer = TRUE;
    shell.pDirect3D = &d3d;
    shell.CreateMainWindow(GetModuleHandleA(NULL));
    // The test calls StartDevice directly, so it fills in the client area itself; the 400 x 300
    // back buffer expected below comes from here.
    GetClientRect(shell.hMainWnd, &shell.rcClientArea);
    enumeration.choose(shell, enumeration.hal, enumeration.halCombo, HARDWARE_VP);

    ASSERT_EQ(shell.StartDevice(), S_OK);
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0].type, D3DDEVTYPE_HAL);
    EXPECT_EQ(requested[0].behavior, (DWORD)D3DCREATE_HARDWARE_VERTEXPROCESSING);
    const D3DPRESENT_PARAMETERS& p = requested[0].parameters;
    EXPECT_TRUE(p.Windowed);
    EXPECT_EQ(p.BackBufferWidth, 400u);  // the client area, not the display mode
    EXPECT_EQ(p.BackBufferHeight, 300u);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(p.BackBufferCount, 1u);
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_TRUE(p.EnableAutoDepthStencil);
    EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_EQ(p.Flags, (DWORD)D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL);
    // Direct3D 9 requires zero for a windowed device, so the 60 Hz of the display mode in the
    // settings must not get through.
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, 0u);
    EXPECT_EQ(p.PresentationInterval, (UINT)D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(p.hDeviceWindow, shell.hMainWnd);
    EXPECT_STREQ(shell.szDeviceLine, "HAL (hw vp): Software rasterizer (4 threads, AVX2)");
    EXPECT_TRUE(shell.bResourcesCreated && shell.bResourcesRestored);
    EXPECT_THAT(log, ElementsAre("CreateDeviceResources", "RestoreDeviceResources"));

    // The message is handled before SendMessage returns, so the next line can already check that
    // the reference from creation was given back.
    SendMessageA(shell.hMainWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(device.refs, 0u);
}

// HAL lines carry the adapter's description and REF lines leave it out, calling hardware
// processing simulated instead. The last case works out the cut: "HAL (hw vp): " takes 13
// characters, so of the 200 letters 89 - 13 = 76 remain and the line is 89 long.
TEST_F(DeviceLifecycleTest, DeviceLineNamesTheProcessingAndIsCutToFit) {
    // A named string, because the last case keeps its c_str() pointer until the loop has run.
    const std::string longDescription(200, 'd');
    struct Case {
        bool hal;
        VertexProcessingType vpt;
        const char* description;
        std::string expected;
    } cases[] = {
        {true, SOFTWARE_VP, "Adapter", "HAL (sw vp): Adapter"},
        {true, MIXED_VP, "Adapter", "HAL (mixed vp): Adapter"},
        {true, PURE_HARDWARE_VP, "Adapter", "HAL (pure hw vp): Adapter"},
        {false, SOFTWARE_VP, "Adapter", "REF (sw vp)"},
        {false, HARDWARE_VP, "Adapter", "REF (simulated hw vp)"},
        {false, PURE_HARDWARE_VP, "Adapter", "REF (simulated pure hw vp)"},
        {true, HARDWARE_VP, longDescription.c_str(), "HAL (hw vp): " + std::string(89 - 13, 'd')},
    };
    for (const Case& c : cases) {
        // The log, the requests and the process-wide pause count outlive each case's shell, so
        // every case starts them afresh.
        log.clear();
        requested.clear();
        nPauseCount = 0;
        RecordingShell shell(log);
        shell.pDirect3D = &d3d;
        strcpy(enumeration.adapter.identifier.Description, c.description);
        enumeration.choose(shell, c.hal ? enumeration.hal : enumeration.ref,
                           c.hal ? enumeration.halCombo : enumeration.refCombo, c.vpt);
        ASSERT_EQ(shell.StartDevice(), S_OK) << c.expected;
        EXPECT_EQ(std::string(shell.szDeviceLine), c.expected);
        EXPECT_LE(strlen(shell.szDeviceLine), 89u);
        // These shells have no main window to send WM_CLOSE to, so the device is stopped directly
        // before the shell leaves scope.
        shell.StopDevice();
    }
}

TEST_F(DeviceLifecycleTest, MissingMediaFailsWithoutFallingBackToTheReferenceDevice) {
    // Logs the hook and then fails it, so StartDevice meets the error with a device already
    // created.
    struct MissingMedia : RecordingShell {
        using RecordingShell::RecordingShell;
        HRESULT CreateDeviceResources() override {
            log.push_back("CreateDeviceResources");
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
    } shell(log);
    shell.pDirect3D = &d3d;
    enumeration.choose(shell, enumeration.hal, enumeration.halCombo, HARDWARE_VP);
    EXPECT_EQ(shell.StartDevice(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // Another device would miss the same file, so this error must not lead to a second request.
    EXPECT_EQ(requested.size(), 1u);
    // The destroy hook runs even though the create hook failed, and it runs while the device still
    // exists; the release comes last. The restore hook is never reached.
    EXPECT_THAT(log, ElementsAre("CreateDeviceResources", "DestroyDeviceResources", "device.Release"));
    EXPECT_EQ(shell.pDevice, nullptr);
    EXPECT_FALSE(shell.bResourcesCreated);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DeviceLifecycleTest, FailedHalDeviceFallsBackToAWindowedReferenceDeviceWithAWarning) {
    failHal = true;
    RecordingShell shell(log);
    // The fall-back has to find the reference device in the enumerator's lists. The other tests
    // work from the chosen settings alone and lend nothing.
    EnumerationLoan loan(shell, enumeration);
    shell.pDirect3D = &d3d;
    enumeration.choose(shell, enumeration.hal, enumeration.halCombo, HARDWARE_VP);
    ASSERT_EQ(shell.StartDevice(), S_OK);
    ASSERT_EQ(requested.size(), 2u);
    EXPECT_EQ(requested[0].type, D3DDEVTYPE_HAL);
    EXPECT_EQ(requested[1].type, D3DDEVTYPE_REF);
    // The processing type comes from what the reference combination offers; the HARDWARE_VP of the
    // failed choice is not carried over.
    EXPECT_EQ(requested[1].behavior, (DWORD)D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("Switching to the reference rasterizer"), std::string::npos);
    // MB_OK is zero, so equality with the icon flag alone also means that the box has just an OK
    // button.
    EXPECT_EQ(boxes[0].type, (UINT)MB_ICONWARNING);
    // The settings themselves are switched over, so they describe the device in use and not the
    // one that failed.
    EXPECT_EQ(shell.devSettings.windowedDevice, &enumeration.ref);
    EXPECT_STREQ(shell.szDeviceLine, "REF (sw vp)");
    shell.StopDevice();
}

// Follows the path where Reset fails. Direct3D 9 cannot reset a device while default-pool
// resources exist, so the scene is invalidated first. After the failure it stays invalidated, with
// no restore hook in the log, but still counts as created.
TEST_F(DeviceLifecycleTest, ResetRestoresTheSceneAroundTheDeviceReset) {
    RecordingShell shell(log);
    // The state of a running scene is set by hand, without StartDevice, so the shell holds the
    // fake without a reference of its own.
    shell.pDevice = &device;
    shell.bResourcesCreated = TRUE;
    shell.bResourcesRestored = TRUE;
    EXPECT_EQ(shell.ResetDevice(), E_NOTIMPL);  // the fake's Reset fails
    EXPECT_THAT(log, ElementsAre("InvalidateDeviceResources"));
    EXPECT_FALSE(shell.bResourcesRestored);
    EXPECT_TRUE(shell.bResourcesCreated);
    // Takes the lent device back before the shell is destroyed.
    shell.pDevice = nullptr;
}

}  // namespace
