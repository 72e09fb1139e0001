// The Direct3D object itself: how it is made, reference counting, the
// adapter's identity, and the invalid calls every method turns away.
#include <d3d9.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "direct3d_fixture.h"
#include "tests/support/cpu_affinity.h"

namespace d3d9_test {
namespace {

// This is a plain TEST because the Direct3DTest fixture insists on a created object in SetUp,
// while here creation has to fail. The body therefore installs the display and the debug sink
// itself, and undoes both at the end in the same order as the fixture's TearDown.
TEST(Direct3DCreateTest, AWrongSdkVersionGivesNoObjectAndSaysWhy) {
    installDisplay(knownModes(), knownDesktop());
    std::vector<std::string> lines;
    platform::kernel::setDebugOutputSink([&](std::string_view text) { lines.emplace_back(text); });
    // The last value is one below the accepted version, so a near miss must be refused just like a
    // value far away.
    for (UINT version : {0u, 32u, 0x900u, static_cast<UINT>(D3D_SDK_VERSION) - 1}) {
        // Emptied on each pass so that the count of one below belongs to this version alone.
        lines.clear();
        EXPECT_EQ(Direct3DCreate9(version), nullptr) << version;
        ASSERT_EQ(lines.size(), 1u) << version;
        EXPECT_NE(lines[0].find("Direct3DCreate9"), std::string::npos);
        // The refused version must appear in decimal, as std::to_string writes it: for 0x900 the
        // line has to contain "2304".
        EXPECT_NE(lines[0].find(std::to_string(version)), std::string::npos) << lines[0];
    }
    platform::kernel::setDebugOutputSink({});
    platform::display::reset();
}

// Walks two objects through interleaved AddRef and Release calls. The count of `other` goes 1, 2,
// 3, 2, 1, 0 while the fixture's object goes 1, 2, 1, so a count shared between them would give
// wrong numbers at once.
TEST_F(Direct3DTest, ReferenceCountsAreReturnedAndObjectsAreIndependent) {
    IDirect3D9* other = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, d3d());
    EXPECT_EQ(other->AddRef(), 2u);
    EXPECT_EQ(other->AddRef(), 3u);
    EXPECT_EQ(d3d()->AddRef(), 2u);
    EXPECT_EQ(other->Release(), 2u);
    // Back to the single reference that TearDown releases.
    EXPECT_EQ(d3d()->Release(), 1u);
    EXPECT_EQ(other->Release(), 1u);
    // The last reference deletes the object (sanitizer builds check the memory).
    EXPECT_EQ(other->Release(), 0u);
    // The fixture's object must still answer after the other one has been deleted.
    EXPECT_EQ(d3d()->GetAdapterCount(), 1u);
}

TEST_F(Direct3DTest, QueriesAnswerTheObjectsOwnInterfaceOnly) {
    const IID otherInterface = {0xd0223b96, 0xbf7a, 0x43fd, {0x92, 0xbd, 0xa4, 0x3b, 0x0d, 0x82, 0xb9, 0xeb}};
    // Starts as a non-null pointer, so the null check below proves that the refused query cleared
    // it.
    void* result = this;
    EXPECT_EQ(d3d()->QueryInterface(otherInterface, &result), E_NOINTERFACE);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(d3d()->QueryInterface(otherInterface, nullptr), E_POINTER);
    // A refused query takes no reference.
    EXPECT_EQ(d3d()->AddRef(), 2u);
    // Takes back the reference added by the probe above; a count of 2 there means the two refused
    // queries left it at 1.
    EXPECT_EQ(d3d()->Release(), 1u);
    ASSERT_EQ(d3d()->QueryInterface(IID_IDirect3D9, &result), S_OK);
    EXPECT_EQ(result, d3d());
    // The successful query returned the same object with one more reference. Releasing it gives 1
    // again, which shows the count had risen to 2.
    EXPECT_EQ(d3d()->Release(), 1u);
}

// Builds the start of the expected description and leaves the bracket open, since the instruction
// set name follows it. One thread gives "Software rasterizer (1 thread, " and four give "Software
// rasterizer (4 threads, ".
std::string descriptionPrefix(int threads) {
    return "Software rasterizer (" + std::to_string(threads) + (threads == 1 ? " thread, " : " threads, ");
}

TEST_F(Direct3DTest, TheAdapterNamesTheEngineBehindIt) {
    ASSERT_EQ(d3d()->GetAdapterCount(), 1u);
    for (DWORD flags : {DWORD{0}, static_cast<DWORD>(D3DENUM_WHQL_LEVEL)}) {
        D3DADAPTER_IDENTIFIER9 identifier;
        // Filled with a non-zero pattern so that the zero ids and the string ends checked below
        // can only come from the call, not from memory that happened to be zero.
        std::memset(&identifier, 0x5a, sizeof identifier);
        ASSERT_EQ(d3d()->GetAdapterIdentifier(0, flags, &identifier), D3D_OK);
        EXPECT_STREQ(identifier.Driver, "winlayer");
        EXPECT_STREQ(identifier.DeviceName, "\\\\.\\DISPLAY1");
        EXPECT_EQ(identifier.VendorId, 0u);
        EXPECT_EQ(identifier.DeviceId, 0u);
        EXPECT_EQ(identifier.WHQLLevel, 0u);

        const std::string prefix = descriptionPrefix(test_support::ScopedCpuAffinity::current());
        const std::string description = identifier.Description;
        EXPECT_EQ(description.rfind(prefix, 0), 0u) << description;
        // The prefix check above does not stop the test, and substr throws when the start lies
        // past the end. The min turns a description that is too short into an empty tail, which
        // then fails the lookup below with a readable message.
        const std::string extension = description.substr(std::min(prefix.size(), description.size()));
        // Each entry includes the closing bracket and is compared whole, so extra text after the
        // name fails too.
        const std::vector<std::string> known = {"AVX2)", "SSE4.1)", "SSE2)", "NEON)", "scalar)"};
        EXPECT_NE(std::find(known.begin(), known.end(), extension), known.end()) << description;
    }
    expectNoLines();
}

// Under taskset or a container's CPU set the engine has fewer threads, and says so.
TEST_F(Direct3DTest, TheDescriptionCountsTheCpusTheProcessMayUse) {
    // Read before any narrowing, so the loop compares against what the process had at the start.
    const int before = test_support::ScopedCpuAffinity::current();
    for (int cpus : {1, 2}) {
        // A process limited to one CPU tests only the first count, as a set of two cannot be had
        // there.
        if (cpus > before) break;
        test_support::ScopedCpuAffinity narrowed(cpus);
        ASSERT_TRUE(narrowed.ok()) << cpus;
        D3DADAPTER_IDENTIFIER9 identifier;
        // The object was made in SetUp, before the CPU set was narrowed, so the count has to be
        // taken when the identifier is asked for and not kept from creation.
        ASSERT_EQ(d3d()->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
        const std::string description = identifier.Description;
        EXPECT_EQ(description.rfind(descriptionPrefix(cpus), 0), 0u) << description;
    }
    expectNoLines();
}

TEST_F(Direct3DTest, TheDeviceIdentifierAndMonitorAreStable) {
    D3DADAPTER_IDENTIFIER9 first, second;
    ASSERT_EQ(d3d()->GetAdapterIdentifier(0, 0, &first), D3D_OK);
    IDirect3D9* other = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->GetAdapterIdentifier(0, 0, &second), D3D_OK);
    // Two separate objects must report the same GUID, byte for byte. The comparison with an
    // all-zero GUID below rules out both merely leaving it empty.
    EXPECT_EQ(std::memcmp(&first.DeviceIdentifier, &second.DeviceIdentifier, sizeof(GUID)), 0);
    const GUID zero{};
    EXPECT_NE(std::memcmp(&first.DeviceIdentifier, &zero, sizeof(GUID)), 0);

    const HMONITOR monitor = d3d()->GetAdapterMonitor(0);
    EXPECT_NE(monitor, nullptr);
    EXPECT_EQ(d3d()->GetAdapterMonitor(0), monitor);
    // The handle belongs to the adapter and not to the object, so a second object reports the same
    // one.
    EXPECT_EQ(other->GetAdapterMonitor(0), monitor);
    other->Release();
    expectNoLines();
}

TEST_F(Direct3DTest, IdentifierFlagsOtherThanTheWhqlLevelAreInvalid) {
    D3DADAPTER_IDENTIFIER9 identifier;
    // Single bits other than D3DENUM_WHQL_LEVEL, up to the top bit. That flag and 0 are the values
    // accepted in the identifier test above.
    for (DWORD flags : {DWORD{1}, DWORD{4}, DWORD{0x80000000u}}) {
        EXPECT_EQ(d3d()->GetAdapterIdentifier(0, flags, &identifier), D3DERR_INVALIDCALL) << flags;
        expectOneLineFrom("IDirect3D9::GetAdapterIdentifier");
    }
}

// Every status-returning method, called on a given adapter with otherwise
// valid arguments.
struct AdapterCall {
    // Must match the text before ": " in the debug line exactly, because expectOneLineFrom
    // compares it with the start of the line.
    const char* function;
    std::function<HRESULT(IDirect3D9*, UINT)> call;
};

// Shared by the two tests below, which differ only in the adapter they pass. The other arguments
// must stay valid, or a failure could no longer be blamed on the adapter.
std::vector<AdapterCall> adapterCalls() {
    return {
        {"IDirect3D9::GetAdapterIdentifier",
         [](IDirect3D9* d3d, UINT a) {
             D3DADAPTER_IDENTIFIER9 identifier;
             return d3d->GetAdapterIdentifier(a, 0, &identifier);
         }},
        {"IDirect3D9::EnumAdapterModes",
         [](IDirect3D9* d3d, UINT a) {
             // Mode 0 exists for this format because knownModes() holds 32-bit modes.
             D3DDISPLAYMODE mode;
             return d3d->EnumAdapterModes(a, D3DFMT_X8R8G8B8, 0, &mode);
         }},
        {"IDirect3D9::GetAdapterDisplayMode",
         [](IDirect3D9* d3d, UINT a) {
             D3DDISPLAYMODE mode;
             return d3d->GetAdapterDisplayMode(a, &mode);
         }},
        {"IDirect3D9::CheckDeviceType",
         [](IDirect3D9* d3d, UINT a) {
             return d3d->CheckDeviceType(a, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE);
         }},
        {"IDirect3D9::CheckDeviceFormat",
         [](IDirect3D9* d3d, UINT a) {
             return d3d->CheckDeviceFormat(a, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8);
         }},
        {"IDirect3D9::CheckDeviceMultiSampleType",
         [](IDirect3D9* d3d, UINT a) {
             DWORD levels = 0;
             return d3d->CheckDeviceMultiSampleType(a, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE,
                                                    &levels);
         }},
        {"IDirect3D9::CheckDepthStencilMatch",
         [](IDirect3D9* d3d, UINT a) {
             return d3d->CheckDepthStencilMatch(a, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8);
         }},
        {"IDirect3D9::GetDeviceCaps",
         [](IDirect3D9* d3d, UINT a) {
             D3DCAPS9 caps;
             return d3d->GetDeviceCaps(a, D3DDEVTYPE_HAL, &caps);
         }},
    };
}

// The control for the next test: it proves that the fixed arguments in adapterCalls() are
// accepted, so the failures there come from the adapter number.
TEST_F(Direct3DTest, EveryCallSucceedsOnAdapterZero) {
    for (const AdapterCall& entry : adapterCalls()) {
        EXPECT_EQ(entry.call(d3d(), 0), D3D_OK) << entry.function;
    }
    expectNoLines();
}

TEST_F(Direct3DTest, AnAdapterThatDoesNotExistIsAnInvalidCall) {
    // There is one adapter, so 1 is the first index out of range. 0xFFFFFFFF is the largest UINT
    // and would pass a range check done on signed values, where it reads as -1.
    for (UINT adapter : {1u, 2u, 0xFFFFFFFFu}) {
        for (const AdapterCall& entry : adapterCalls()) {
            EXPECT_EQ(entry.call(d3d(), adapter), D3DERR_INVALIDCALL) << entry.function << " adapter " << adapter;
            // Also empties the collected lines, so each call is judged by its own line.
            expectOneLineFrom(entry.function);
        }
        // The two queries without a status answer "nothing" instead.
        EXPECT_EQ(d3d()->GetAdapterModeCount(adapter, D3DFMT_X8R8G8B8), 0u);
        expectOneLineFrom("IDirect3D9::GetAdapterModeCount");
        EXPECT_EQ(d3d()->GetAdapterMonitor(adapter), nullptr);
        expectOneLineFrom("IDirect3D9::GetAdapterMonitor");
    }
}

TEST_F(Direct3DTest, NullResultPointersAreInvalidCalls) {
    struct NullCall {
        const char* function;
        std::function<HRESULT(IDirect3D9*)> call;
    };
    // CreateDevice appears twice, once without a place for the device and once without parameters,
    // so each null pointer is tested by itself.
    const NullCall calls[] = {
        {"IDirect3D9::GetAdapterIdentifier", [](IDirect3D9* d3d) { return d3d->GetAdapterIdentifier(0, 0, nullptr); }},
        {"IDirect3D9::EnumAdapterModes",
         [](IDirect3D9* d3d) { return d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, nullptr); }},
        {"IDirect3D9::GetAdapterDisplayMode", [](IDirect3D9* d3d) { return d3d->GetAdapterDisplayMode(0, nullptr); }},
        {"IDirect3D9::GetDeviceCaps", [](IDirect3D9* d3d) { return d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, nullptr); }},
        {"IDirect3D9::CreateDevice",
         [](IDirect3D9* d3d) {
             D3DPRESENT_PARAMETERS parameters{};
             return d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                      nullptr);
         }},
        {"IDirect3D9::CreateDevice",
         [](IDirect3D9* d3d) {
             IDirect3DDevice9* device = nullptr;
             return d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, nullptr,
                                      &device);
         }},
    };
    for (const NullCall& entry : calls) {
        EXPECT_EQ(entry.call(d3d()), D3DERR_INVALIDCALL) << entry.function;
        expectOneLineFrom(entry.function);
    }
}

TEST_F(Direct3DTest, CreateDeviceWithoutAnyWindowFailsAndSaysWhy) {
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
        D3DPRESENT_PARAMETERS parameters{};
        parameters.Windowed = TRUE;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        // A non-null value that is never followed; it only lets the check below see that the
        // failing call set the pointer to null.
        IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(&parameters);
        EXPECT_EQ(d3d()->CreateDevice(0, type, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device),
                  D3DERR_INVALIDCALL);
        EXPECT_EQ(device, nullptr);
        // Taken directly instead of through expectOneLineFrom, which would use up the line before
        // its reason could be checked.
        const std::vector<std::string> lines = takeLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("IDirect3D9::CreateDevice: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("no device window and no focus window"), std::string::npos) << lines[0];
    }
}

}  // namespace
}  // namespace d3d9_test
