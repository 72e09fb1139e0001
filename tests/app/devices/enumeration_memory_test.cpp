// The enumeration under allocation failure and across its lifetime: every
// failure ends in E_OUTOFMEMORY or a silently missing element, the tree left
// behind is whole, and every record is released exactly once.
#include <gtest/gtest.h>

#include <ostream>

#include "allocation_probe.h"
#include "enumeration_helpers.h"

namespace {

// Parameterised cases print as their names.
template <typename Case>
requires requires(const Case& c) { c.name; }
// Googletest calls this when it prints a parameter. The constraint keeps it to types with a name
// member, so other types keep their usual printing.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Two adapters with a HAL and a REF device, depth buffers and multisampling:
// enough records and lists for a failure to land in every kind of them.
ScriptedDirect3D& BusyMachine() {
    // Built once and shared by the tests that call Configure, so repeated runs meet the same
    // machine and make their allocations in the same order.
    static ScriptedDirect3D d3d;
    static bool built = false;
    if (!built) {
        ScriptedAdapter adapter =
            SimpleAdapter({Mode(640, 480, 60, D3DFMT_X8R8G8B8), Mode(1024, 768, 60, D3DFMT_X8R8G8B8),
                           Mode(800, 600, 60, D3DFMT_R5G6B5)});
        adapter.caps[D3DDEVTYPE_HAL] = Caps(D3DDEVCAPS_HWTRANSFORMANDLIGHT, D3DPRESENT_INTERVAL_ONE);
        adapter.caps[D3DDEVTYPE_REF] = Caps();
        // Two back-buffer formats on two adapter formats, each fullscreen and windowed, give 2 x 2
        // x 2 = 8 combinations per device, the 8 in the expected tree shapes.
        adapter.deviceTypes = {DeviceTypeRule{.backBufferFormat = D3DFMT_X8R8G8B8},
                               DeviceTypeRule{.backBufferFormat = D3DFMT_R5G6B5}};
        adapter.deviceFormats = {DeviceFormatRule{.checkFormat = D3DFMT_D16},
                                 DeviceFormatRule{.checkFormat = D3DFMT_D24S8}};
        adapter.depthMatches = {DepthMatchRule{}};
        // Two samples work on X8R8G8B8 surfaces only, so neither depth format supports them.
        // Combinations with that back buffer therefore get conflict records, which gives the
        // conflict lists something to allocate.
        adapter.multiSamples = {
            MultiSampleRule{.type = D3DMULTISAMPLE_NONE},
            MultiSampleRule{.type = D3DMULTISAMPLE_2_SAMPLES, .qualityLevels = 2, .surfaceFormat = D3DFMT_X8R8G8B8}};
        d3d.adapters = {adapter, adapter};
        built = true;
    }
    return d3d;
}

// Call this before arming a failure, so that the count starts with the enumeration itself. The
// depth buffer is required so that the depth and conflict lists are filled as well.
void Configure(CDeviceEnumerator& enumerator) {
    enumerator.pD3D = &BusyMachine();
    enumerator.needsDepthBuffer = TRUE;
}

// What readers rely on: every linked record is complete and non-empty where
// they take element 0, and the two multisample lists share one index.
void ExpectWholeTree(const CDeviceEnumerator& enumerator, int failedAllocation) {
    // A missing adapter list is a valid outcome: the very first allocation failed and there is no
    // tree to check.
    if (enumerator.adapterList == NULL) return;
    for (UINT a = 0; a < enumerator.adapterList->Size(); a++) {
        const AdapterEntry* adapter = AdapterAt(enumerator, a);
        ASSERT_NE(adapter->displayModeList, nullptr) << failedAllocation;
        ASSERT_NE(adapter->deviceList, nullptr) << failedAllocation;
        EXPECT_GT(adapter->deviceList->Size(), 0u) << failedAllocation;
        for (UINT d = 0; d < adapter->deviceList->Size(); d++) {
            const DeviceEntry* device = DeviceAt(adapter, d);
            ASSERT_NE(device->deviceComboList, nullptr) << failedAllocation;
            EXPECT_GT(device->deviceComboList->Size(), 0u) << failedAllocation;
            for (UINT c = 0; c < device->deviceComboList->Size(); c++) {
                const DeviceComboEntry* combo = ComboAt(device, c);
                // The conflict list only has to exist, because a combination without conflicts has
                // an empty one. The lists checked below must hold at least one element.
                ASSERT_NE(combo->DSMSConflictList, nullptr) << failedAllocation;
                EXPECT_GT(combo->depthStencilFormatList->Size(), 0u) << failedAllocation;
                EXPECT_GT(combo->msTypeList->Size(), 0u) << failedAllocation;
                // Entry i of the quality list belongs to entry i of the type list. If an append
                // failed in one list alone, the pairs after it would shift, so the sizes have to
                // agree.
                EXPECT_EQ(combo->msTypeList->Size(), combo->msQualityList->Size()) << failedAllocation;
                EXPECT_GT(combo->vptList->Size(), 0u) << failedAllocation;
                EXPECT_GT(combo->presentIntervalList->Size(), 0u) << failedAllocation;
            }
        }
    }
}

TEST(EnumerationMemoryTest, ReleasesEveryRecordWithTheEnumerator) {
    // The probe is declared outside the inner block so that it outlives the enumerator; LiveBlocks
    // is read after the enumerator's destructor has run.
    AllocationProbe probe;
    {
        CDeviceEnumerator enumerator;
        Configure(enumerator);
        ASSERT_EQ(enumerator.EnumerateAll(), S_OK);
        EXPECT_EQ(TreeShape(enumerator), "0:HAL=8,REF=8;1:HAL=8,REF=8");
        // Shows that the probe does see the tree, so that the zero after the block means release
        // and not blindness.
        EXPECT_GT(probe.LiveBlocks(), 0);
    }
    EXPECT_EQ(probe.LiveBlocks(), 0);
}

TEST(EnumerationMemoryTest, ReleasesTheRecordsItDrops) {
    // Adapter 0 has caps but no combination; adapter 1 drops its fullscreen
    // combinations (no multisample type) and those without a depth format.
    ScriptedDirect3D d3d;
    ScriptedAdapter noCombinations = SimpleAdapter();
    noCombinations.deviceTypes.clear();
    ScriptedAdapter someCombinations = SimpleAdapter();
    someCombinations.multiSamples = {MultiSampleRule{.windowed = kWindowedOnly}};
    someCombinations.deviceFormats = {DeviceFormatRule{.checkFormat = D3DFMT_D16}};
    // Of the 12 pairings, the multisample rule removes the 6 fullscreen ones. Only an X8R8G8B8
    // render target has a matching depth format, so 1 of the 6 windowed ones is left, hence
    // "1:HAL=1".
    someCombinations.depthMatches = {DepthMatchRule{.renderTargetFormat = D3DFMT_X8R8G8B8}};
    d3d.adapters = {noCombinations, someCombinations};

    AllocationProbe probe;
    {
        CDeviceEnumerator enumerator;
        enumerator.pD3D = &d3d;
        enumerator.needsDepthBuffer = TRUE;
        ASSERT_EQ(enumerator.EnumerateAll(), S_OK);
        EXPECT_EQ(TreeShape(enumerator), "1:HAL=1");
    }
    EXPECT_EQ(probe.LiveBlocks(), 0);
}

TEST(EnumerationMemoryTest, EnumeratingAgainReplacesTheFirstTree) {
    AllocationProbe probe;
    {
        CDeviceEnumerator enumerator;
        Configure(enumerator);
        ASSERT_EQ(enumerator.EnumerateAll(), S_OK);
        int liveAfterFirst = probe.LiveBlocks();
        ASSERT_EQ(enumerator.EnumerateAll(), S_OK);
        // An equal count means the second run released the first tree; if that tree were kept, the
        // count would grow by its blocks.
        EXPECT_EQ(probe.LiveBlocks(), liveAfterFirst);
        EXPECT_EQ(TreeShape(enumerator), "0:HAL=8,REF=8;1:HAL=8,REF=8");
    }
    EXPECT_EQ(probe.LiveBlocks(), 0);
}

// One failing allocation near the start and what must exist afterwards: which of the two top lists
// were made, and how many allowed formats got in.
struct EarlyFailureCase {
    const char* name;
    int failAllocation;
    bool adapterListMade;
    bool allowedFormatsMade;
    UINT allowedFormats;
};

class EarlyFailureTest : public ::testing::TestWithParam<EarlyFailureCase> {};

// The first allocations are the two top lists, the allowed formats' buffer,
// then the first adapter's entry and its two lists.
TEST_P(EarlyFailureTest, EndsWithOutOfMemoryAndNoAdapter) {
    const EarlyFailureCase& c = GetParam();
    AllocationProbe probe;
    {
        CDeviceEnumerator enumerator;
        Configure(enumerator);
        // Armed last, so allocation 1 is the first one EnumerateAll makes.
        probe.FailAllocation(c.failAllocation);
        EXPECT_EQ(enumerator.EnumerateAll(), E_OUTOFMEMORY);
        EXPECT_EQ(enumerator.adapterList != NULL, c.adapterListMade);
        EXPECT_EQ(enumerator.allowedAdapterFormatList != NULL, c.allowedFormatsMade);
        if (enumerator.adapterList != NULL) {
            EXPECT_EQ(enumerator.adapterList->Size(), 0u);
        }
        if (enumerator.allowedAdapterFormatList != NULL) {
            EXPECT_EQ(enumerator.allowedAdapterFormatList->Size(), c.allowedFormats);
        }
    }
    EXPECT_EQ(probe.LiveBlocks(), 0);
}

// Allocation 3 fails after the format list object exists, so that list stays empty. From
// allocation 4 on it holds all four formats, which shows that they share one buffer and need no
// further allocation.
INSTANTIATE_TEST_SUITE_P(Allocations, EarlyFailureTest,
                         ::testing::Values(EarlyFailureCase{"AdapterList", 1, false, false, 0},
                                           EarlyFailureCase{"AllowedFormatList", 2, true, false, 0},
                                           EarlyFailureCase{"AllowedFormatBuffer", 3, true, true, 0},
                                           EarlyFailureCase{"AdapterEntry", 4, true, true, 4},
                                           EarlyFailureCase{"DisplayModeList", 5, true, true, 4},
                                           EarlyFailureCase{"DeviceList", 6, true, true, 4}),
                         [](const ::testing::TestParamInfo<EarlyFailureCase>& info) {
                             // The name becomes part of the test's name, so it must be unique in
                             // this list and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

// A run without failures counts the allocations. Then the enumeration is repeated once for each of
// them, with that one failing, so a new allocation in the enumerator is covered without a change
// here.
TEST(EnumerationMemoryTest, AFailureAnywhereLeavesAWholeTreeAndNoLeak) {
    int allocations;
    {
        AllocationProbe probe;
        CDeviceEnumerator enumerator;
        Configure(enumerator);
        ASSERT_EQ(enumerator.EnumerateAll(), S_OK);
        allocations = probe.Allocations();
    }

    int outOfMemory = 0, silent = 0;
    bool firstAdapterKept = false;
    for (int n = 1; n <= allocations; n++) {
        // A new probe for each round restarts the count and the tracking, so a leak is charged to
        // the allocation that caused it.
        AllocationProbe probe;
        {
            CDeviceEnumerator enumerator;
            Configure(enumerator);
            probe.FailAllocation(n);
            HRESULT hr = enumerator.EnumerateAll();
            ASSERT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << "allocation " << n << ": " << hr;
            (hr == S_OK ? silent : outOfMemory)++;
            // Part-way: the first adapter linked, the second being built when it failed.
            if (hr == E_OUTOFMEMORY && enumerator.adapterList != NULL && enumerator.adapterList->Size() == 1)
                firstAdapterKept = true;
            // The tree is checked while the enumerator still owns it; the leak check has to wait
            // until the block ends.
            ExpectWholeTree(enumerator, n);
        }
        ASSERT_EQ(probe.LiveBlocks(), 0) << "allocation " << n;
    }
    // The totals guard the loop itself: both outcomes, and a tree left half built, must have
    // occurred at least once for the checks above to mean anything.
    EXPECT_GT(outOfMemory, 0);
    EXPECT_GT(silent, 0) << "element appends fail without failing the enumeration";
    EXPECT_TRUE(firstAdapterKept);
}

}  // namespace
