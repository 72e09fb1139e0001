// The initial device choice over a hand-built enumeration tree: which
// combination each search prefers, the display mode the fullscreen search
// picks, what the chosen group holds, and how the start-up decides the mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices/grow_array.h"
#include "fake_direct3d.h"
#include "shell/app_shell.h"

namespace {

using ::testing::ElementsAre;

// A Direct3D object whose adapters each have their own desktop.
class DesktopDirect3D : public FakeDirect3D {
public:
    // An ordinal without an entry here is answered with a zeroed mode, because operator[] inserts
    // one. Its format is then D3DFMT_UNKNOWN, which no combination in these tests has, so a test
    // must set the desktop of each adapter it wants matched.
    std::map<UINT, D3DDISPLAYMODE> desktops;
    // Ordinals in the order they were asked for, repeats included. A test that runs two searches
    // clears this in between, so each expectation counts the calls of one search.
    std::vector<UINT> asked;

    // Reports success for any ordinal, so the tests here never take a search through a failing
    // desktop query.
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        asked.push_back(adapter);
        *mode = desktops[adapter];
        return S_OK;
    }
};

// Option lists for one combination. Order is significant: the tests expect the first depth format,
// multisample type and vertex processing type to be taken. The type and quality lists have equal
// lengths in each use below, so a test that shortens one shortens the other too.
struct ComboLists {
    std::vector<D3DFORMAT> depthStencil = {D3DFMT_D24S8, D3DFMT_D16};
    std::vector<D3DMULTISAMPLE_TYPE> msTypes = {D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_4_SAMPLES};
    std::vector<DWORD> msQualities = {3, 2};
    std::vector<VertexProcessingType> vpts = {HARDWARE_VP, SOFTWARE_VP};
    std::vector<UINT> presentIntervals = {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT,
                                          D3DPRESENT_INTERVAL_ONE};
};

// The records of an enumeration, built as the enumerator would leave them and
// owned here; the shell only borrows the adapter list.
class EnumerationTree {
public:
    // The storage below is declared after adapterList, so the list is made here.
    EnumerationTree() { adapterList = NewList(TRUE, 0); }

    // Adapters enter the list in call order, which is the order the searches meet them. The
    // ordinal is given separately, so it may differ from the list position, as when ordinals 0 and
    // 2 sit at positions 0 and 1.
    AdapterEntry* AddAdapter(UINT ordinal, const std::vector<D3DDISPLAYMODE>& modes = {}) {
        AdapterEntry& a = adapters.emplace_back();
        a.adapterOrdinal = ordinal;
        a.displayModeList = NewList(FALSE, sizeof(D3DDISPLAYMODE));
        for (const D3DDISPLAYMODE& m : modes) a.displayModeList->Append(&m);
        a.deviceList = NewList(TRUE, 0);
        // A pointer list is handed the record's own address, while the value lists are handed the
        // address of each value to store.
        adapterList->Append(&a);
        return &a;
    }

    // The adapter's ordinal is copied into the device, and from there into its combinations, so it
    // has to be final before devices are added.
    DeviceEntry* AddDevice(AdapterEntry* a, D3DDEVTYPE devType) {
        DeviceEntry& d = devices.emplace_back();
        d.adapterOrdinal = a->adapterOrdinal;
        d.devType = devType;
        d.deviceComboList = NewList(TRUE, 0);
        a->deviceList->Append(&d);
        return &d;
    }

    // Appends to the end of the device's list, so the call order decides between combinations that
    // are equally good. Each combination gets lists of its own; the default lists are used when a
    // test does not care about the options.
    DeviceComboEntry* AddCombo(DeviceEntry* d, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, bool windowed,
                               const ComboLists& lists = ComboLists()) {
        DeviceComboEntry& c = combos.emplace_back();
        c.adapterOrdinal = d->adapterOrdinal;
        c.devType = d->devType;
        c.adapterFormat = adapterFormat;
        c.backBufferFormat = backBufferFormat;
        c.isWindowed = windowed;
        c.depthStencilFormatList = ValueList(lists.depthStencil);
        c.msTypeList = ValueList(lists.msTypes);
        c.msQualityList = ValueList(lists.msQualities);
        // Left empty, so no pairing of a depth format with a multisample type is ruled out in
        // these trees.
        c.DSMSConflictList = NewList(FALSE, sizeof(DSMSConflict));
        c.vptList = ValueList(lists.vpts);
        c.presentIntervalList = ValueList(lists.presentIntervals);
        d->deviceComboList->Append(&c);
        return &c;
    }

    // Handed to the shell as its enumeration result. It stays valid only as long as this tree, so
    // a shell that outlives the tree must have the pointer taken away first.
    CGrowArray* adapterList = nullptr;

private:
    // The returned pointer is owned by the lists member and must not be deleted by the caller.
    // Since each array sits behind a unique_ptr, its address does not change as more lists are
    // added.
    CGrowArray* NewList(BOOL bStorePointers, UINT elementSize) {
        return lists.emplace_back(std::make_unique<CGrowArray>(bStorePointers, elementSize)).get();
    }
    // The element size comes from T, so the vector's type must be the type the list is later read
    // as. An empty vector gives an empty list, not a null one, which the test without a depth
    // buffer relies on.
    template <typename T>
    CGrowArray* ValueList(const std::vector<T>& values) {
        CGrowArray* list = NewList(FALSE, sizeof(T));
        for (const T& v : values) list->Append(&v);
        return list;
    }

    // These are deques because adding at the end leaves references to earlier elements valid. The
    // tree and the tests keep raw pointers to the records while more are added; a vector would
    // move them on growth and leave those pointers dangling. Being declared first, the lists are
    // also destroyed after the records that point at them.
    std::deque<std::unique_ptr<CGrowArray>> lists;
    std::deque<AdapterEntry> adapters;
    std::deque<DeviceEntry> devices;
    std::deque<DeviceComboEntry> combos;
};

// The two desktops differ in every field, so a comparison tells which adapter's desktop was used
// by any one of them.
const D3DDISPLAYMODE kDesktopX8 = {1024, 768, 60, D3DFMT_X8R8G8B8};
const D3DDISPLAYMODE kDesktopR5 = {1280, 1024, 75, D3DFMT_R5G6B5};

// D3DDISPLAYMODE has no operator==, so EXPECT_EQ cannot compare two modes; tests wrap this in
// EXPECT_TRUE instead.
bool SameMode(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
    return a.Width == b.Width && a.Height == b.Height && a.RefreshRate == b.RefreshRate && a.Format == b.Format;
}

// Wires a shell to a fake Direct3D object and an initially empty tree, with adapter 0's desktop
// set to 1024x768 in X8R8G8B8. Tests either fill the shared tree or, for table rows, swap in a
// tree of their own.
class DeviceChoiceTest : public ::testing::Test {
protected:
    DeviceChoiceTest() {
        // This counter is not part of the fixture, so a value left by an earlier test would
        // otherwise carry over.
        nPauseCount = 0;
        d3d.desktops[0] = kDesktopX8;
        shell.pDirect3D = &d3d;
        shell.devEnum.adapterList = tree.adapterList;
        // Needed for the depth formats to be chosen at all; one test below turns it off and
        // expects the depth fields to stay unwritten.
        shell.devEnum.needsDepthBuffer = TRUE;
        // The width is 522 - 10 = 512 and the height 404 - 20 = 384. With a left and top other
        // than zero, taking right and bottom as the size would give 522x404 and fail.
        shell.rcClientArea = {10, 20, 522, 404};
    }
    // Runs while the shell still exists, so whatever its own destruction does cannot reach the
    // list, which belongs to the tree, or the fake, which is a member here.
    ~DeviceChoiceTest() override {
        shell.devEnum.adapterList = nullptr;
        shell.pDirect3D = nullptr;
    }

    // Declared before the shell, and therefore destroyed after it: the shell borrows from both the
    // fake and the tree.
    DesktopDirect3D d3d;
    EnumerationTree tree;
    CAppShell shell;
};

// Each row builds a one-adapter tree and names the combination expected to win. The ranking is HAL
// before anything else, then a back buffer equal to the adapter format, then list order.
TEST_F(DeviceChoiceTest, WindowedSearchPrefersHalThenMatchingBackBufferThenListOrder) {
    struct ComboSpec {
        D3DDEVTYPE devType;
        D3DFORMAT adapterFormat;
        D3DFORMAT backBufferFormat;
        bool windowed;
    };
    // The rows are judged against the fixture's X8R8G8B8 desktop. In the first row indices 1 and 2
    // match equally well and 1 is expected, so a later equal must not replace an earlier one.
    const struct {
        const char* what;
        std::vector<ComboSpec> combos;
        int chosen;  // index into combos, -1 for none
    } cases[] = {
        {"first HAL combination whose back buffer matches, and the search ends there",
         {{D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true},
          {D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true},
          {D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true}},
         1},
        {"no matching back buffer: the first HAL combination",
         {{D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true},
          {D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10, true}},
         0},
        {"no HAL device: the first combination, a matching back buffer does not count",
         {{D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true},
          {D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true}},
         0},
        {"HAL wins over an earlier reference combination that matches better",
         {{D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true},
          {D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true}},
         1},
        {"HAL found first is kept over a later reference combination that matches better",
         {{D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true},
          {D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true}},
         0},
        {"fullscreen combinations and other adapter formats are passed over",
         {{D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false},
          {D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, true},
          {D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true}},
         2},
        {"nothing in the desktop's format",
         {{D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, true},
          {D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false}},
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one row only, which is why the shell's list pointer is cleared at the end of
        // the loop body.
        EnumerationTree cased;
        AdapterEntry* adapter = cased.AddAdapter(0);
        // Combinations are grouped under their device, so the search meets them in row order only
        // if a row keeps each device type together. All rows of both tables do; interleaved types
        // would be walked in a different order than written.
        std::map<D3DDEVTYPE, DeviceEntry*> devices;
        std::vector<DeviceComboEntry*> combos;
        for (const ComboSpec& spec : c.combos) {
            // One device entry per type, in the order the types first appear.
            if (!devices.count(spec.devType)) devices[spec.devType] = cased.AddDevice(adapter, spec.devType);
            combos.push_back(
                cased.AddCombo(devices[spec.devType], spec.adapterFormat, spec.backBufferFormat, spec.windowed));
        }
        shell.devEnum.adapterList = cased.adapterList;
        // Starts each row from default settings, so a null combination after a failed search
        // cannot be confused with one left from the row before.
        shell.devSettings = CDeviceSettings();

        bool found = shell.FindWindowedChoice(FALSE, FALSE);

        EXPECT_EQ(found, c.chosen >= 0);
        // Compares addresses, not formats, since some rows hold combinations with identical
        // formats that only the pointer tells apart.
        EXPECT_EQ(shell.devSettings.windowedDeviceCombo, c.chosen >= 0 ? combos[c.chosen] : nullptr);
        if (c.chosen >= 0) {
            EXPECT_EQ(shell.devSettings.windowedAdapter, adapter);
            EXPECT_EQ(shell.devSettings.windowedDevice, devices[c.combos[c.chosen].devType]);
        }
        // The tree is destroyed at the end of this iteration, and the shell must not keep a
        // pointer to its list.
        shell.devEnum.adapterList = nullptr;
    }
}

// Same scheme as the windowed table, with one more rank between device type and back buffer: an
// adapter format equal to the desktop's. Unlike the windowed search, another adapter format is
// still acceptable when nothing better turns up.
TEST_F(DeviceChoiceTest, FullscreenSearchPrefersHalThenTheDesktopFormatThenMatchingBackBuffer) {
    struct ComboSpec {
        D3DDEVTYPE devType;
        D3DFORMAT adapterFormat;
        D3DFORMAT backBufferFormat;
        bool windowed;
    };
    const struct {
        const char* what;
        std::vector<ComboSpec> combos;
        // Index into combos, or -1 when the search should fail.
        int chosen;
    } cases[] = {
        {"desktop format and matching back buffer, and the search ends there",
         {{D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, false},
          {D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false},
          {D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false}},
         1},
        {"the desktop format replaces a first choice in another format",
         {{D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, false},
          {D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, false},
          {D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10, false}},
         1},
        {"a first choice in the desktop format is kept over another format",
         {{D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, false},
          {D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, false}},
         0},
        {"HAL in another format wins over a reference combination that matches in everything",
         {{D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false},
          {D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, false}},
         1},
        {"HAL found first is kept over a later reference combination that matches in everything",
         {{D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, false},
          {D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false}},
         0},
        {"no HAL device: the first fullscreen combination",
         {{D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true},
          {D3DDEVTYPE_REF, D3DFMT_R5G6B5, D3DFMT_R5G6B5, false},
          {D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false}},
         1},
        {"only windowed combinations", {{D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true}}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EnumerationTree cased;
        // One mode in each adapter format used by the rows, so whichever combination wins has a
        // display mode to go with it.
        AdapterEntry* adapter = cased.AddAdapter(0, {{1024, 768, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_R5G6B5}});
        std::map<D3DDEVTYPE, DeviceEntry*> devices;
        std::vector<DeviceComboEntry*> combos;
        for (const ComboSpec& spec : c.combos) {
            if (!devices.count(spec.devType)) devices[spec.devType] = cased.AddDevice(adapter, spec.devType);
            combos.push_back(
                cased.AddCombo(devices[spec.devType], spec.adapterFormat, spec.backBufferFormat, spec.windowed));
        }
        shell.devEnum.adapterList = cased.adapterList;
        shell.devSettings = CDeviceSettings();
        // Set to the opposite of what a successful search writes, so the check below sees both the
        // write on success and its absence on failure.
        shell.devSettings.isWindowed = TRUE;

        bool found = shell.FindFullscreenChoice(FALSE, FALSE);

        EXPECT_EQ(found, c.chosen >= 0);
        EXPECT_EQ(shell.devSettings.fullscreenDeviceCombo, c.chosen >= 0 ? combos[c.chosen] : nullptr);
        // TRUE is expected only in the row without a match, where the value set above must
        // survive.
        EXPECT_EQ(shell.devSettings.isWindowed, c.chosen < 0);
        if (c.chosen >= 0) {
            EXPECT_EQ(shell.devSettings.fullscreenAdapter, adapter);
            EXPECT_EQ(shell.devSettings.fullscreenDevice, devices[c.combos[c.chosen].devType]);
            // The mode follows the winning combination, not the desktop: when the R5G6B5
            // combination wins on the X8R8G8B8 desktop, the R5G6B5 mode is expected.
            EXPECT_EQ(shell.devSettings.fullscreenDisplayMode.Format, combos[c.chosen]->adapterFormat);
        }
        shell.devEnum.adapterList = nullptr;
    }
}

// Builds two adapters for which the two searches need different desktops: the windowed one asks
// once for adapter 0, the fullscreen one asks for each adapter in turn.
TEST_F(DeviceChoiceTest, AdaptersWithDifferentDesktopFormats) {
    // Adapter 1 is missing from the enumeration; ordinals, not list positions, are asked for.
    d3d.desktops[2] = kDesktopR5;
    AdapterEntry* first = tree.AddAdapter(0, {{1280, 1024, 75, D3DFMT_R5G6B5}});
    DeviceEntry* firstHal = tree.AddDevice(first, D3DDEVTYPE_HAL);
    // In R5G6B5 while adapter 0's desktop is X8R8G8B8, so the windowed search has to pass over it.
    tree.AddCombo(firstHal, D3DFMT_R5G6B5, D3DFMT_R5G6B5, true);
    tree.AddCombo(firstHal, D3DFMT_R5G6B5, D3DFMT_R5G6B5, false);
    AdapterEntry* second = tree.AddAdapter(2, {{1280, 1024, 75, D3DFMT_R5G6B5}});
    DeviceEntry* secondHal = tree.AddDevice(second, D3DDEVTYPE_HAL);
    // Does not match this adapter's own R5G6B5 desktop. It can only be chosen if the search
    // compares it with adapter 0's format.
    DeviceComboEntry* secondWindowed = tree.AddCombo(secondHal, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true);
    DeviceComboEntry* secondFullscreen = tree.AddCombo(secondHal, D3DFMT_R5G6B5, D3DFMT_R5G6B5, false);

    // Windowed: every adapter is held to adapter 0's desktop format.
    ASSERT_TRUE(shell.FindWindowedChoice(FALSE, FALSE));
    EXPECT_THAT(d3d.asked, ElementsAre(0u));
    EXPECT_EQ(shell.devSettings.windowedAdapter, second);
    EXPECT_EQ(shell.devSettings.windowedDeviceCombo, secondWindowed);
    // The stored mode is adapter 0's desktop even though the chosen adapter is the second one.
    EXPECT_TRUE(SameMode(shell.devSettings.windowedDisplayMode, kDesktopX8));

    // Fullscreen: each adapter is held to its own desktop format.
    d3d.asked.clear();
    ASSERT_TRUE(shell.FindFullscreenChoice(FALSE, FALSE));
    // Asking by list position would have recorded 0 and 1 instead.
    EXPECT_THAT(d3d.asked, ElementsAre(0u, 2u));
    // The first adapter's R5G6B5 combination is a usable first choice but misses its own X8R8G8B8
    // desktop. The second one's matches both its desktop and its back buffer, so it takes over.
    EXPECT_EQ(shell.devSettings.fullscreenAdapter, second);
    EXPECT_EQ(shell.devSettings.fullscreenDeviceCombo, secondFullscreen);
    EXPECT_TRUE(SameMode(shell.devSettings.fullscreenDisplayMode, kDesktopR5));
}

TEST_F(DeviceChoiceTest, FullscreenTakesALaterAdapterWhoseOwnDesktopMatchesWhenTheBestMatchesAnother) {
    // The best so far is judged against the desktop of the adapter being
    // searched: adapter 0's choice matched its own desktop, yet gives way.
    d3d.desktops[1] = kDesktopR5;
    AdapterEntry* first = tree.AddAdapter(0, {kDesktopX8});
    // The back buffer differs from the adapter format on purpose of the scenario: a full match
    // would end the search here and adapter 1 would not be reached.
    tree.AddCombo(tree.AddDevice(first, D3DDEVTYPE_HAL), D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, false);
    AdapterEntry* second = tree.AddAdapter(1, {kDesktopR5});
    // Its back buffer does not match either, so it is no better than adapter 0's choice in that
    // respect. It wins because, with R5G6B5 as the desktop now compared against, the X8R8G8B8
    // choice counts as a mismatch and this one as a match.
    DeviceComboEntry* taken =
        tree.AddCombo(tree.AddDevice(second, D3DDEVTYPE_HAL), D3DFMT_R5G6B5, D3DFMT_A8R8G8B8, false);

    ASSERT_TRUE(shell.FindFullscreenChoice(FALSE, FALSE));
    EXPECT_EQ(shell.devSettings.fullscreenAdapter, second);
    EXPECT_EQ(shell.devSettings.fullscreenDeviceCombo, taken);
}

// Checks the mode chosen from the adapter's list once the combination is settled: an exact match
// of the desktop first, then the last mode with the desktop's width, then the first mode, always
// within the combination's format.
TEST_F(DeviceChoiceTest, FullscreenDisplayModeFollowsTheDesktop) {
    // The R5G6B5 entries show that other formats are skipped. Without that filter, 640x480 would
    // be the first mode in the list and 1024x1200 the last one with width 1024.
    const std::vector<D3DDISPLAYMODE> modes = {
        // Sorted by width, height, format, refresh rate.
        {640, 480, 60, D3DFMT_R5G6B5},     {800, 600, 60, D3DFMT_X8R8G8B8},  {800, 600, 75, D3DFMT_X8R8G8B8},
        {1024, 768, 60, D3DFMT_X8R8G8B8},  {1024, 768, 85, D3DFMT_X8R8G8B8}, {1024, 1024, 60, D3DFMT_X8R8G8B8},
        {1024, 1024, 75, D3DFMT_X8R8G8B8}, {1024, 1200, 60, D3DFMT_R5G6B5},  {1280, 1024, 60, D3DFMT_X8R8G8B8},
    };
    // Traced for a 1024x768 desktop at 70 Hz: no entry is exact, and the X8R8G8B8 entries of width
    // 1024 run from 768 lines at 60 Hz to 1024 lines at 75 Hz. The last of them is expected,
    // although its height is not the desktop's.
    const struct {
        const char* what;
        D3DDISPLAYMODE desktop;
        D3DDISPLAYMODE chosen;
    } cases[] = {
        {"exact size and rate listed: that mode, and the walk stops",
         {1024, 768, 60, D3DFMT_X8R8G8B8},
         {1024, 768, 60, D3DFMT_X8R8G8B8}},
        {"rate not listed: the last mode of the desktop's width",
         {1024, 768, 70, D3DFMT_X8R8G8B8},
         {1024, 1024, 75, D3DFMT_X8R8G8B8}},
        {"a width no mode has: the first mode of the format",
         {1152, 864, 75, D3DFMT_X8R8G8B8},
         {800, 600, 60, D3DFMT_X8R8G8B8}},
        {"the desktop's size at an unlisted rate, last in the list",
         {1280, 1024, 85, D3DFMT_X8R8G8B8},
         {1280, 1024, 60, D3DFMT_X8R8G8B8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EnumerationTree cased;
        AdapterEntry* adapter = cased.AddAdapter(0, modes);
        // A single fullscreen combination, so the combination is the same in every row and only
        // the display mode varies.
        cased.AddCombo(cased.AddDevice(adapter, D3DDEVTYPE_HAL), D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false);
        shell.devEnum.adapterList = cased.adapterList;
        d3d.desktops[0] = c.desktop;

        ASSERT_TRUE(shell.FindFullscreenChoice(FALSE, FALSE));
        // The settings are not reset between rows. Each row expects a mode different from the
        // previous row's, so a stale one would still be noticed.
        const D3DDISPLAYMODE& got = shell.devSettings.fullscreenDisplayMode;
        EXPECT_TRUE(SameMode(got, c.chosen)) << got.Width << "x" << got.Height << "@" << got.RefreshRate;
        shell.devEnum.adapterList = nullptr;
    }
}

// Gives the windowed and fullscreen combinations different option lists, then checks that each
// group is filled from its own list and that quality and fullscreen interval get fixed starting
// values.
TEST_F(DeviceChoiceTest, ChosenGroupsTakeTheFirstOptionsAndTheirOwnDefaults) {
    AdapterEntry* adapter = tree.AddAdapter(0, {kDesktopX8});
    DeviceEntry* hal = tree.AddDevice(adapter, D3DDEVTYPE_HAL);
    ComboLists windowedLists;
    // D16 comes first here and is expected in the result, so the order of the list counts and not
    // the depth of the format.
    windowedLists.depthStencil = {D3DFMT_D16, D3DFMT_D24S8};
    windowedLists.msTypes = {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_NONE};
    windowedLists.vpts = {PURE_HARDWARE_VP, SOFTWARE_VP};
    windowedLists.presentIntervals = {D3DPRESENT_INTERVAL_ONE, D3DPRESENT_INTERVAL_DEFAULT};
    tree.AddCombo(hal, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true, windowedLists);
    ComboLists fullscreenLists;
    fullscreenLists.depthStencil = {D3DFMT_D24X8};
    fullscreenLists.msTypes = {D3DMULTISAMPLE_NONMASKABLE};
    // A listed quality of 4 must not end up in the settings; the chosen quality is expected to be
    // 0.
    fullscreenLists.msQualities = {4};
    fullscreenLists.vpts = {SOFTWARE_VP};
    // The default interval is absent from this list, so the value expected for fullscreen cannot
    // have been read from it.
    fullscreenLists.presentIntervals = {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_ONE};
    tree.AddCombo(hal, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false, fullscreenLists);
    // Values the search has to overwrite. Without them, a quality of 0 or a default interval,
    // which is also 0, could simply be what the settings started with.
    shell.devSettings.windowedMSQuality = 9;
    shell.devSettings.fullscreenMSQuality = 9;
    shell.devSettings.fullscreenPresentInterval = D3DPRESENT_INTERVAL_FOUR;

    // Runs both searches, so one call fills both groups; with both available, windowed is the mode
    // in force.
    ASSERT_EQ(shell.PickStartupDevice(), S_OK);
    const CDeviceSettings& s = shell.devSettings;
    EXPECT_TRUE(s.isWindowed);

    // The windowed size comes from the client rectangle, 522 - 10 by 404 - 20, and not from the
    // 1024x768 desktop.
    EXPECT_EQ(s.windowedWidth, 512u);
    EXPECT_EQ(s.windowedHeight, 384u);
    EXPECT_TRUE(SameMode(s.windowedDisplayMode, kDesktopX8));
    EXPECT_EQ(s.windowedDepthStencilFormat, D3DFMT_D16);
    EXPECT_EQ(s.windowedMSType, D3DMULTISAMPLE_2_SAMPLES);
    EXPECT_EQ(s.windowedMSQuality, 0u);
    EXPECT_EQ(s.windowedVPT, PURE_HARDWARE_VP);
    EXPECT_EQ(s.windowedPresentInterval, (UINT)D3DPRESENT_INTERVAL_ONE);

    EXPECT_TRUE(SameMode(s.fullscreenDisplayMode, kDesktopX8));
    EXPECT_EQ(s.fullscreenDepthStencilFormat, D3DFMT_D24X8);
    EXPECT_EQ(s.fullscreenMSType, D3DMULTISAMPLE_NONMASKABLE);
    EXPECT_EQ(s.fullscreenMSQuality, 0u);
    EXPECT_EQ(s.fullscreenVPT, SOFTWARE_VP);
    // Not the list's first interval: fullscreen starts at the default one.
    EXPECT_EQ(s.fullscreenPresentInterval, (UINT)D3DPRESENT_INTERVAL_DEFAULT);
}

// With no depth buffer wanted the depth lists are empty, so there is no first entry to take and
// the fields must be skipped.
TEST_F(DeviceChoiceTest, WithoutADepthBufferTheDepthFieldsAreLeftAsTheyWere) {
    shell.devEnum.needsDepthBuffer = FALSE;
    ComboLists noDepth;
    noDepth.depthStencil = {};  // as the enumeration lists them without a depth buffer
    AdapterEntry* adapter = tree.AddAdapter(0, {kDesktopX8});
    DeviceEntry* hal = tree.AddDevice(adapter, D3DDEVTYPE_HAL);
    tree.AddCombo(hal, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true, noDepth);
    tree.AddCombo(hal, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false, noDepth);
    // Two marker formats, different from each other and from the formats in the default lists, so
    // any write or mix-up between the groups shows.
    shell.devSettings.windowedDepthStencilFormat = D3DFMT_D32;
    shell.devSettings.fullscreenDepthStencilFormat = D3DFMT_D15S1;

    ASSERT_EQ(shell.PickStartupDevice(), S_OK);
    // Both searches must have succeeded; otherwise the depth fields would be unchanged merely
    // because nothing was chosen.
    ASSERT_NE(shell.devSettings.windowedDeviceCombo, nullptr);
    ASSERT_NE(shell.devSettings.fullscreenDeviceCombo, nullptr);
    EXPECT_EQ(shell.devSettings.windowedDepthStencilFormat, D3DFMT_D32);
    EXPECT_EQ(shell.devSettings.fullscreenDepthStencilFormat, D3DFMT_D15S1);
}

// One search failing is not an error as long as the other succeeds. Only when both fail is the
// result SHELLERR_NO_COMPATIBLE_DEVICE.
TEST_F(DeviceChoiceTest, StartupModeIsWindowedWheneverPossible) {
    const struct {
        const char* what;
        bool windowedCombo;
        bool fullscreenCombo;
        HRESULT result;
        // In the last row TRUE is not a choice but the value set before the call, left alone
        // because both searches failed.
        bool isWindowed;
    } cases[] = {
        {"both", true, true, S_OK, true},
        {"windowed only", true, false, S_OK, true},
        {"no windowed combination: fullscreen", false, true, S_OK, false},
        {"neither", false, false, SHELLERR_NO_COMPATIBLE_DEVICE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EnumerationTree cased;
        AdapterEntry* adapter = cased.AddAdapter(0, {kDesktopX8});
        DeviceEntry* hal = cased.AddDevice(adapter, D3DDEVTYPE_HAL);
        // A windowed combination in a format other than the desktop's does not count.
        cased.AddCombo(hal, D3DFMT_R5G6B5, D3DFMT_R5G6B5, true);
        // Null when the row leaves the combination out, which is then also the value expected in
        // the settings.
        DeviceComboEntry* windowed =
            c.windowedCombo ? cased.AddCombo(hal, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true) : nullptr;
        DeviceComboEntry* fullscreen =
            c.fullscreenCombo ? cased.AddCombo(hal, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false) : nullptr;
        shell.devEnum.adapterList = cased.adapterList;
        shell.devSettings = CDeviceSettings();
        shell.devSettings.isWindowed = TRUE;  // shows when nothing was written

        EXPECT_EQ(shell.PickStartupDevice(), c.result);
        EXPECT_EQ(shell.devSettings.isWindowed, c.isWindowed);
        // Checked in each row, so a start in one mode still has to record the choice for the other
        // mode whenever there is one.
        EXPECT_EQ(shell.devSettings.windowedDeviceCombo, windowed);
        EXPECT_EQ(shell.devSettings.fullscreenDeviceCombo, fullscreen);
        shell.devEnum.adapterList = nullptr;
    }
}

// The tree is used as constructed: its adapter list exists but holds nothing.
TEST_F(DeviceChoiceTest, NoAdaptersIsNoCompatibleDeviceAndWritesNothing) {
    shell.devSettings.isWindowed = TRUE;
    // Differs from the client area's width of 512, so a size written before the search had
    // succeeded would show.
    shell.devSettings.windowedWidth = 77;
    EXPECT_EQ(shell.PickStartupDevice(), SHELLERR_NO_COMPATIBLE_DEVICE);
    EXPECT_TRUE(shell.devSettings.isWindowed);
    EXPECT_EQ(shell.devSettings.windowedWidth, 77u);
    EXPECT_EQ(shell.devSettings.windowedAdapter, nullptr);
    EXPECT_EQ(shell.devSettings.fullscreenAdapter, nullptr);
}

// HAL and reference devices offer the same formats, so only the two requirement flags can change
// which one is chosen.
TEST_F(DeviceChoiceTest, RequiredDeviceTypeSkipsTheOthers) {
    AdapterEntry* adapter = tree.AddAdapter(0, {kDesktopX8});
    DeviceEntry* hal = tree.AddDevice(adapter, D3DDEVTYPE_HAL);
    DeviceComboEntry* halWindowed = tree.AddCombo(hal, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true);
    DeviceComboEntry* halFullscreen = tree.AddCombo(hal, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false);
    DeviceEntry* ref = tree.AddDevice(adapter, D3DDEVTYPE_REF);
    DeviceComboEntry* refWindowed = tree.AddCombo(ref, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true);
    DeviceComboEntry* refFullscreen = tree.AddCombo(ref, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false);

    // Without a requirement HAL wins, as it does when required. Requiring the reference device
    // skips HAL, although HAL is listed first and ranks higher.
    const struct {
        bool requireHAL;
        bool requireREF;
        DeviceComboEntry* windowed;
        DeviceComboEntry* fullscreen;
    } cases[] = {
        {FALSE, FALSE, halWindowed, halFullscreen},
        {TRUE, FALSE, halWindowed, halFullscreen},
        {FALSE, TRUE, refWindowed, refFullscreen},
        {TRUE, TRUE, nullptr, nullptr},  // no device is both
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requireHAL << c.requireREF);
        // Clears the reference choices of the third row, without which the fourth could not expect
        // null.
        shell.devSettings = CDeviceSettings();
        EXPECT_EQ(shell.FindWindowedChoice(c.requireHAL, c.requireREF), c.windowed != nullptr);
        EXPECT_EQ(shell.FindFullscreenChoice(c.requireHAL, c.requireREF), c.fullscreen != nullptr);
        EXPECT_EQ(shell.devSettings.windowedDeviceCombo, c.windowed);
        EXPECT_EQ(shell.devSettings.fullscreenDeviceCombo, c.fullscreen);
    }
}

// First fills the settings through a successful fullscreen search, then lets a windowed search
// fail and checks that no byte has changed.
TEST_F(DeviceChoiceTest, AFailedSearchLeavesTheSettingsUntouched) {
    AdapterEntry* adapter = tree.AddAdapter(0, {kDesktopX8});
    DeviceEntry* hal = tree.AddDevice(adapter, D3DDEVTYPE_HAL);
    DeviceComboEntry* fullscreen = tree.AddCombo(hal, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false);
    ASSERT_TRUE(shell.FindFullscreenChoice(FALSE, FALSE));
    // A copy of the raw bytes also covers fields that no expectation names. Padding is no problem,
    // since the same object is compared with its own earlier state.
    unsigned char before[sizeof(CDeviceSettings)];
    memcpy(before, (const void*)&shell.devSettings, sizeof(before));

    // The reference fallback's search finds no reference device here.
    EXPECT_FALSE(shell.FindWindowedChoice(FALSE, TRUE));
    EXPECT_FALSE(shell.devSettings.isWindowed);
    EXPECT_EQ(shell.devSettings.fullscreenDeviceCombo, fullscreen);
    EXPECT_EQ(shell.devSettings.windowedDeviceCombo, nullptr);
    EXPECT_EQ(memcmp(before, (const void*)&shell.devSettings, sizeof(before)), 0);
}

}  // namespace
