// The device enumeration's tree: which display modes, device types and
// combinations enter it, in which order, and the per-combination lists of
// depth/stencil formats, multisample types, conflicts, vertex processing
// types and present intervals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "enumeration_helpers.h"

namespace {

// Parameterised cases print as their names.
template <typename Case>
requires requires(const Case& c) { c.name; }
// Found through the namespace of its argument, so it has to stay in the same namespace as the case
// structs; elsewhere googletest would not pick it up for them.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A scripted Direct3D and an enumerator wired to it. A test fills d3d.adapters and sets the
// enumerator's options before it calls EnumerateAll. The members are destroyed in reverse order,
// so d3d outlives the enumerator that points at it.
class EnumerationTest : public ::testing::Test {
protected:
    EnumerationTest() { enumerator.pD3D = &d3d; }

    ScriptedDirect3D d3d;
    CDeviceEnumerator enumerator;
};

// Uses no fixture, because the fixture would set pD3D. Both lists staying null shows that the
// check comes before anything is allocated.
TEST(EnumerateAllTest, WithoutADirect3DObjectFailsAndBuildsNothing) {
    CDeviceEnumerator enumerator;
    EXPECT_EQ(enumerator.EnumerateAll(), E_FAIL);
    EXPECT_EQ(enumerator.adapterList, nullptr);
    EXPECT_EQ(enumerator.allowedAdapterFormatList, nullptr);
}

TEST_F(EnumerationTest, ListsTheFourAllowedAdapterFormatsInOrder) {
    ASSERT_EQ(enumerator.EnumerateAll(), S_OK);
    // The order matters beyond this list: mode counts are asked for, and combinations are listed,
    // in the same order.
    EXPECT_THAT(ValuesOf<D3DFORMAT>(enumerator.allowedAdapterFormatList),
                ElementsAre(D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_A2R10G10B10));
    ASSERT_NE(enumerator.adapterList, nullptr);
    EXPECT_EQ(enumerator.adapterList->Size(), 0u) << "no adapters is still a success";
}

// ---- display modes ----

struct ModeFilterCase {
    const char* name;
    D3DDISPLAYMODE candidate;
    // Bits of the narrowest colour channel, not of the whole pixel: R5G6B5 passes a minimum of 5
    // but fails 6, although its green has 6.
    UINT minColorBits;
    bool enters;
};

// The base fixture is already a googletest Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ModeFilterTest : public EnumerationTest, public ::testing::WithParamInterface<ModeFilterCase> {};

TEST_P(ModeFilterTest, KeepsModesOfAtLeastTheMinimumSizeAndColourDepth) {
    const ModeFilterCase& c = GetParam();
    // A mode that passes in each case, so the adapter keeps a combination and stays in the tree
    // even when the candidate is refused. Without it a refused candidate would leave no display
    // mode list to look at.
    const D3DDISPLAYMODE anchor = Mode(1024, 768, 60, D3DFMT_X8R8G8B8);
    d3d.adapters = {SimpleAdapter({anchor, c.candidate})};
    enumerator.minColorBits = c.minColorBits;

    ASSERT_EQ(enumerator.EnumerateAll(), S_OK);
    ASSERT_EQ(enumerator.adapterList->Size(), 1u);
    std::vector<std::string> expected;
    if (c.enters) expected.push_back(ModeText(c.candidate));  // every candidate sorts before the anchor
    expected.push_back(ModeText(anchor));
    EXPECT_EQ(ModeTexts(AdapterAt(enumerator, 0)->displayModeList), expected);
}

// The limits are inclusive: 640 x 480 enters, while one column or one row less does not. The same
// R5G6B5 mode is kept at 5 bits per channel and refused at 6.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeFilterTest,
    ::testing::Values(ModeFilterCase{"Exactly640x480", Mode(640, 480, 60, D3DFMT_X8R8G8B8), 5, true},
                      ModeFilterCase{"OneColumnShort", Mode(639, 480, 60, D3DFMT_X8R8G8B8), 5, false},
                      ModeFilterCase{"OneRowShort", Mode(640, 479, 60, D3DFMT_X8R8G8B8), 5, false},
                      ModeFilterCase{"R5G6B5", Mode(800, 600, 60, D3DFMT_R5G6B5), 5, true},
                      ModeFilterCase{"X1R5G5B5", Mode(800, 600, 60, D3DFMT_X1R5G5B5), 5, true},
                      ModeFilterCase{"A2R10G10B10", Mode(800, 600, 60, D3DFMT_A2R10G10B10), 5, true},
                      ModeFilterCase{"R5G6B5UnderSixBitsPerChannel", Mode(800, 600, 60, D3DFMT_R5G6B5), 6, false},
                      ModeFilterCase{"X8R8G8B8AtSixBitsPerChannel", Mode(800, 600, 60, D3DFMT_X8R8G8B8), 6, true}),
    [](const ::testing::TestParamInfo<ModeFilterCase>& info) { return std::string(info.param.name); });

struct SortCase {
    const char* name;
    std::vector<D3DDISPLAYMODE> modes;
    // The sorted modes as ModeText writes them, with the format as a number, so "800x600@60/22" is
    // 800 x 600 at 60 Hz in X8R8G8B8.
    std::vector<std::string> expected;
};

class ModeSortTest : public EnumerationTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(ModeSortTest, SortsByWidthHeightFormatValueThenRefreshRate) {
    d3d.adapters = {SimpleAdapter(GetParam().modes)};
    ASSERT_EQ(enumerator.EnumerateAll(), S_OK);
    ASSERT_EQ(enumerator.adapterList->Size(), 1u);
    EXPECT_EQ(ModeTexts(AdapterAt(enumerator, 0)->displayModeList), GetParam().expected);
}

// In the last case 640x1024 comes before 800x480, because width decides before height. Between the
// two 640 wide modes the height decides, so format 35 comes before format 24 there.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeSortTest,
    ::testing::Values(SortCase{"RefreshRateLast",
                               {Mode(800, 600, 85, D3DFMT_X8R8G8B8), Mode(800, 600, 60, D3DFMT_X8R8G8B8),
                                Mode(800, 600, 75, D3DFMT_X8R8G8B8)},
                               {"800x600@60/22", "800x600@75/22", "800x600@85/22"}},
                      // X8R8G8B8 is 22 and R5G6B5 23: the format decides before the refresh rate.
                      SortCase{"FormatValueBeforeRefreshRate",
                               {Mode(800, 600, 60, D3DFMT_R5G6B5), Mode(800, 600, 85, D3DFMT_X8R8G8B8),
                                Mode(800, 600, 75, D3DFMT_R5G6B5), Mode(800, 600, 60, D3DFMT_X8R8G8B8)},
                               {"800x600@60/22", "800x600@85/22", "800x600@60/23", "800x600@75/23"}},
                      SortCase{
                          "WidthBeforeHeight",
                          {Mode(1024, 768, 60, D3DFMT_X8R8G8B8), Mode(800, 600, 60, D3DFMT_R5G6B5),
                           Mode(800, 480, 60, D3DFMT_X8R8G8B8), Mode(640, 1024, 60, D3DFMT_X1R5G5B5),
                           Mode(640, 480, 60, D3DFMT_A2R10G10B10)},
                          {"640x480@60/35", "640x1024@60/24", "800x480@60/22", "800x600@60/23", "1024x768@60/22"}}),
    [](const ::testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

// R5G6B5 appears only in a 320 x 240 mode, which is too small. The format must then produce no
// combination and must not even be tried with CheckDeviceType, although its modes were counted.
TEST_F(EnumerationTest, AnAdapterFormatTakesPartOnlyThroughAQualifyingMode) {
    d3d.adapters = {SimpleAdapter({Mode(1024, 768, 60, D3DFMT_X8R8G8B8), Mode(320, 240, 60, D3DFMT_R5G6B5),
                                   Mode(800, 600, 60, D3DFMT_X1R5G5B5)})};
    d3d.recordCalls = true;
    ASSERT_EQ(enumerator.EnumerateAll(), S_OK);

    // Gathers each adapter format once, in the order of first appearance, so the check below
    // covers order as well as membership.
    std::vector<D3DFORMAT> adapterFormats;
    for (DeviceComboEntry* combo : AllCombos(enumerator))
        if (std::find(adapterFormats.begin(), adapterFormats.end(), combo->adapterFormat) == adapterFormats.end())
            adapterFormats.push_back(combo->adapterFormat);
    EXPECT_THAT(adapterFormats, ElementsAre(D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5));

    // rfind with position 0 can match only at the start of the string, so this tests whether the
    // call begins with the given text. 23 is R5G6B5 as the adapter format.
    for (const std::string& call : d3d.calls)
        EXPECT_EQ(call.rfind("CheckDeviceType(0,HAL,23,", 0), std::string::npos) << call;
    std::vector<std::string> modeCounts;
    for (const std::string& call : d3d.calls)
        if (call.rfind("GetAdapterModeCount", 0) == 0) modeCounts.push_back(call);
    // All four formats are asked about exactly once, including 23 and 35, which bring no usable
    // mode. The size filter therefore works on the modes found and not on the query.
    EXPECT_THAT(modeCounts, ElementsAre("GetAdapterModeCount(0,22)", "GetAdapterModeCount(0,24)",
                                        "GetAdapterModeCount(0,23)", "GetAdapterModeCount(0,35)"));
}

// ---- adapters and device types ----

TEST_F(EnumerationTest, KeepsOnlyAdaptersWithAUsableDeviceUnderTheirOwnOrdinal) {
    ScriptedAdapter unusable = SimpleAdapter();
    // Without caps for any device type the adapter has no device and must be left out.
    unusable.caps.clear();
    ScriptedAdapter usable = SimpleAdapter();
    strcpy(usable.identifier.Description, "Second display");
    usable.identifierResult = E_FAIL;  // the identifier is taken as it comes
    d3d.adapters = {unusable, usable};
    d3d.recordCalls = true;

    ASSERT_EQ(enumerator.EnumerateAll(), S_OK);
    // The second adapter now sits at index 0 but keeps ordinal 1. Code that reads the tree must
    // use the stored ordinal, not the list index, when it talks to Direct3D.
    ASSERT_EQ(enumerator.adapterList->Size(), 1u);
    const AdapterEntry* adapter = AdapterAt(enumerator, 0);
    EXPECT_EQ(adapter->adapterOrdinal, 1u);
    EXPECT_STREQ(adapter->identifier.Description, "Second display");
    EXPECT_NE(std::find(d3d.calls.begin(), d3d.calls.end(), "GetAdapterIdentifier(1,0)"), d3d.calls.end());
    const DeviceEntry* device = DeviceAt(adapter, 0);
    EXPECT_EQ(device->adapterOrdinal, 1u);
    // The ordinal is repeated in the device and in each combination, so a combination can be used
    // without its parents; the three copies must agree.
    for (DeviceComboEntry* combo : AllCombos(enumerator)) {
        EXPECT_EQ(combo->adapterOrdinal, 1u);
        EXPECT_EQ(combo->devType, D3DDEVTYPE_HAL);
    }
}

// Which device types report caps, which of them accept a back buffer, and the tree that must
// result, written as TreeShape prints it.
struct DeviceTypeCase {
    const char* name;
    std::vector<D3DDEVTYPE> typesWithCaps;
    D3DDEVTYPE typeWithCombinations;  // kAnyDevType: all of them
    std::string expectedShape;
};

class DeviceTypeTest : public EnumerationTest, public ::testing::WithParamInterface<DeviceTypeCase> {};

TEST_P(DeviceTypeTest, ListsHalSwRefOfThoseWithCapsAndCombinations) {
    const DeviceTypeCase& c = GetParam();
    ScriptedAdapter adapter = OnePairAdapter();
    // Drops the HAL caps that SimpleAdapter sets, so that only the listed types have any.
    adapter.caps.clear();
    for (D3DDEVTYPE devType : c.typesWithCaps) adapter.caps[devType] = Caps();
    // OnePairAdapter has a single rule, so changing its device type settles which types get
    // combinations. Each type that does gets two, one fullscreen and one windowed, hence "=2" in
    // the shapes.
    adapter.deviceTypes[0].devType = c.typeWithCombinations;
    d3d.adapters = {adapter};

    ASSERT_EQ(enumerator.EnumerateAll(), S_OK);
    EXPECT_EQ(TreeShape(enumerator), c.expectedShape);
    for (UINT a = 0; a < enumerator.adapterList->Size(); a++)
        for (UINT d = 0; d < AdapterAt(enumerator, a)->deviceList->Size(); d++) {
            const DeviceEntry* device = DeviceAt(AdapterAt(enumerator, a), d);
            // Caps() leaves DeviceType zero, so a match shows that the stored caps were obtained
            // for this type.
            EXPECT_EQ(device->caps.DeviceType, device->devType) << "caps are the device type's own";
        }
}

// AllThree names the types in a different order from the expected tree, so the order HAL, SW, REF
// must come from the enumerator. In the last case HAL and SW have caps but no combination and are
// left out.
INSTANTIATE_TEST_SUITE_P(
    DeviceTypes, DeviceTypeTest,
    ::testing::Values(
        DeviceTypeCase{"AllThree", {D3DDEVTYPE_REF, D3DDEVTYPE_SW, D3DDEVTYPE_HAL}, kAnyDevType, "0:HAL=2,SW=2,REF=2"},
        DeviceTypeCase{"NoSoftwareDevice", {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}, kAnyDevType, "0:HAL=2,REF=2"},
        DeviceTypeCase{"ReferenceOnly", {D3DDEVTYPE_REF}, kAnyDevType, "0:REF=2"},
        DeviceTypeCase{"NoCaps", {}, kAnyDevType, ""},
        DeviceTypeCase{"OnlyReferenceHasCombinations",
                       {D3DDEVTYPE_HAL, D3DDEVTYPE_SW, D3DDEVTYPE_REF},
                       D3DDEVTYPE_REF,
                       "0:REF=2"}),
    [](const ::testing::TestParamInfo<DeviceTypeCase>& info) { return std::string(info.param.name); });

// ---- combinations ----

std::vector<std::string> ComboTexts(const CDeviceEnumerator& enumerator) {
    // Writes each combination as adapter format, back-buffer format and screen mode, so "22/21
    // windowed" is an A8R8G8B8 back buffer on an X8R8G8B8 desktop.
    std::vector<std::string> texts;
    for (DeviceComboEntry* combo : AllCombos(enumerator))
        texts.push_back(std::to_string(combo->adapterFormat) + "/" + std::to_string(combo->backBufferFormat) +
                        (combo->isWindowed ? " windowed" : " fullscreen"));
    return texts;
}

// The pairings the device accepts, the enumerator's filters, and the combinations expected in tree
// order.
struct ComboCase {
    const char* name;
    std::vector<DeviceTypeRule> rules;
    bool windowedOnly;
    bool fullscreenOnly;
    UINT minAlphaBits;
    std::vector<std::string> expected;
};

class ComboTest : public EnumerationTest, public ::testing::WithParamInterface<ComboCase> {};

// The adapter has one X8R8G8B8 mode, so each expected text begins with 22. With no depth buffer
// requested and single sampling available everywhere, only the device rules and the three options
// decide what remains.
TEST_P(ComboTest, TriesBackBufferFormatsThenFullscreenBeforeWindowed) {
    const ComboCase& c = GetParam();
    ScriptedAdapter adapter = SimpleAdapter();
    adapter.deviceTypes = c.rules;
    d3d.adapters = {adapter};
    enumerator.windowedOnly = c.windowedOnly;
    enumerator.fullscreenOnly = c.fullscreenOnly;
    enumerator.minAlphaBits = c.minAlphaBits;

    ASSERT_EQ(enumerator.EnumerateAll(), S_OK);
    EXPECT_EQ(ComboTexts(enumerator), c.expected);
}

// One default rule accepts every pairing. It is defined before the instantiation below because
// that copies it while the tests are being registered.
const std::vector<DeviceTypeRule> kAnyPairing = {DeviceTypeRule{}};

// One adapter format with 6 back-buffer formats and 2 screen modes gives the 12 texts of the first
// case. The alpha minimum removes formats with fewer bits: 1 keeps 21, 35 and 25, and 2 also drops
// 25, which has a single alpha bit. Setting both "only" flags rules out both screen modes, so
// nothing is left.
INSTANTIATE_TEST_SUITE_P(
    Combinations, ComboTest,
    ::testing::Values(ComboCase{"EveryPairing",
                                kAnyPairing,
                                false,
                                false,
                                0,
                                {"22/21 fullscreen", "22/21 windowed", "22/22 fullscreen", "22/22 windowed",
                                 "22/35 fullscreen", "22/35 windowed", "22/23 fullscreen", "22/23 windowed",
                                 "22/25 fullscreen", "22/25 windowed", "22/24 fullscreen", "22/24 windowed"}},
                      ComboCase{"WindowedOnly",
                                kAnyPairing,
                                true,
                                false,
                                0,
                                {"22/21 windowed", "22/22 windowed", "22/35 windowed", "22/23 windowed",
                                 "22/25 windowed", "22/24 windowed"}},
                      ComboCase{"FullscreenOnly",
                                kAnyPairing,
                                false,
                                true,
                                0,
                                {"22/21 fullscreen", "22/22 fullscreen", "22/35 fullscreen", "22/23 fullscreen",
                                 "22/25 fullscreen", "22/24 fullscreen"}},
                      ComboCase{"BothOnlyFlagsLeaveNothing", kAnyPairing, true, true, 0, {}},
                      ComboCase{"OneAlphaBit",
                                kAnyPairing,
                                false,
                                false,
                                1,
                                {"22/21 fullscreen", "22/21 windowed", "22/35 fullscreen", "22/35 windowed",
                                 "22/25 fullscreen", "22/25 windowed"}},
                      ComboCase{"TwoAlphaBits",
                                kAnyPairing,
                                false,
                                false,
                                2,
                                {"22/21 fullscreen", "22/21 windowed", "22/35 fullscreen", "22/35 windowed"}},
                      ComboCase{"CheckDeviceTypeDecides",
                                {DeviceTypeRule{.backBufferFormat = D3DFMT_X8R8G8B8, .windowed = kWindowedOnly},
                                 DeviceTypeRule{.backBufferFormat = D3DFMT_R5G6B5, .windowed = kFullscreenOnly}},
                                false,
                                false,
                                0,
                                {"22/22 windowed", "22/23 fullscreen"}}),
    [](const ::testing::TestParamInfo<ComboCase>& info) { return std::string(info.param.name); });

TEST_F(EnumerationTest, CombinationsFollowTheOrderOfTheAdapterFormats) {
    // The R5G6B5 mode comes first both as given and after sorting by width, yet the X8R8G8B8
    // combination must lead. The allowed format list sets the order, not the modes.
    ScriptedAdapter adapter = SimpleAdapter({Mode(800, 600, 60, D3DFMT_R5G6B5), Mode(1024, 768, 60, D3DFMT_X8R8G8B8)});
    adapter.deviceTypes = {DeviceTypeRule{.backBufferFormat = D3DFMT_R5G6B5, .windowed = kFullscreenOnly}};
    d3d.adapters = {adapter};
    ASSERT_EQ(enumerator.EnumerateAll(), S_OK);
    EXPECT_THAT(ComboTexts(enumerator), ElementsAre("22/23 fullscreen", "23/23 fullscreen"));
}

// ---- present intervals ----

struct PresentCase {
    const char* name;
    bool windowed;
    // The PresentationIntervals bits that the scripted HAL caps report.
    DWORD presentationIntervals;
    std::vector<UINT> expected;
};

class PresentIntervalTest : public EnumerationTest, public ::testing::WithParamInterface<PresentCase> {};

TEST_P(PresentIntervalTest, ListsSupportedIntervalsWithDefaultAlways) {
    const PresentCase& c = GetParam();
    ScriptedAdapter adapter = OnePairAdapter();
    adapter.caps[D3DDEVTYPE_HAL] = Caps(0, c.presentationIntervals);
    // Limits the pair to one screen mode, so there is exactly one combination to inspect.
    adapter.deviceTypes[0].windowed = c.windowed ? kWindowedOnly : kFullscreenOnly;
    d3d.adapters = {adapter};

    ASSERT_EQ(enumerator.EnumerateAll(), S_OK);
    std::vector<DeviceComboEntry*> combos = AllCombos(enumerator);
    ASSERT_EQ(combos.size(), 1u);
    EXPECT_EQ(combos[0]->isWindowed, c.windowed);
    EXPECT_EQ(ValuesOf<UINT>(combos[0]->presentIntervalList), c.expected);
}

// DEFAULT is left out because its value is 0: no caps bit can announce it, which is why it has to
// be listed whatever the caps say.
constexpr DWORD kAllIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO |
                                D3DPRESENT_INTERVAL_THREE | D3DPRESENT_INTERVAL_FOUR;

// A windowed combination leaves out TWO, THREE and FOUR even when the caps offer them, so TWO with
// FOUR gives only DEFAULT in a window but three entries in fullscreen. IMMEDIATE and ONE need
// their caps bit in both modes.
INSTANTIATE_TEST_SUITE_P(
    Intervals, PresentIntervalTest,
    ::testing::Values(PresentCase{"FullscreenAll",
                                  false,
                                  kAllIntervals,
                                  {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_ONE,
                                   D3DPRESENT_INTERVAL_TWO, D3DPRESENT_INTERVAL_THREE, D3DPRESENT_INTERVAL_FOUR}},
                      PresentCase{
                          "WindowedAll",
                          true,
                          kAllIntervals,
                          {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_ONE}},
                      PresentCase{"FullscreenNone", false, 0, {D3DPRESENT_INTERVAL_DEFAULT}},
                      PresentCase{"WindowedNone", true, 0, {D3DPRESENT_INTERVAL_DEFAULT}},
                      PresentCase{"FullscreenTwoAndFour",
                                  false,
                                  D3DPRESENT_INTERVAL_TWO | D3DPRESENT_INTERVAL_FOUR,
                                  {D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_TWO, D3DPRESENT_INTERVAL_FOUR}},
                      PresentCase{"WindowedTwoAndFour",
                                  true,
                                  D3DPRESENT_INTERVAL_TWO | D3DPRESENT_INTERVAL_FOUR,
                                  {D3DPRESENT_INTERVAL_DEFAULT}}),
    [](const ::testing::TestParamInfo<PresentCase>& info) { return std::string(info.param.name); });

// ---- vertex processing and the application's test ----

struct VertexProcessingCase {
    const char* name;
    DWORD devCaps;
    // Whether the application wants mixed processing listed. It has an effect only when the device
    // has hardware transform and lighting.
    bool offersMixedVP;
    std::vector<VertexProcessingType> expected;
};

class VertexProcessingTest : public EnumerationTest, public ::testing::WithParamInterface<VertexProcessingCase> {};

TEST_P(VertexProcessingTest, ListsTypesFromMostToLeastHardwareBound) {
    const VertexProcessingCase& c = GetParam();
    ScriptedAdapter adapter = OnePairAdapter();
    adapter.caps[D3DDEVTYPE_HAL] = Caps(c.devCaps);
    d3d.adapters = {adapter};
    enumerator.offersMixedVP = c.offersMixedVP;

    ASSERT_EQ(enumerator.EnumerateAll(), S_OK);  // no callback: every type is accepted
    std::vector<DeviceComboEntry*> combos = AllCombos(enumerator);
    ASSERT_EQ(combos.size(), 2u);
    // The fullscreen and the windowed combination belong to the same device, so both must show the
    // same types.
    for (DeviceComboEntry* combo : combos) EXPECT_EQ(ValuesOf<VertexProcessingType>(combo->vptList), c.expected);
}

constexpr DWORD kHwTnL = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
// Counts only together with kHwTnL; alone it adds nothing to the list.
constexpr DWORD kPure = D3DDEVCAPS_PUREDEVICE;

// Software processing is in each list. Hardware transform and lighting adds HARDWARE_VP in front,
// and MIXED_VP between the two if offered. The pure device bit then adds PURE_HARDWARE_VP at the
// head.
INSTANTIATE_TEST_SUITE_P(
    Types, VertexProcessingTest,
    ::testing::Values(
        VertexProcessingCase{"NoHardwareTnL", 0, false, {SOFTWARE_VP}},
        VertexProcessingCase{"NoHardwareTnLWithMixedOffered", 0, true, {SOFTWARE_VP}},
        VertexProcessingCase{"PureWithoutHardwareTnL", kPure, false, {SOFTWARE_VP}},
        VertexProcessingCase{"HardwareTnL", kHwTnL, false, {HARDWARE_VP, SOFTWARE_VP}},
        VertexProcessingCase{"HardwareTnLWithMixedOffered", kHwTnL, true, {HARDWARE_VP, MIXED_VP, SOFTWARE_VP}},
        VertexProcessingCase{"PureDevice", kHwTnL | kPure, false, {PURE_HARDWARE_VP, HARDWARE_VP, SOFTWARE_VP}},
        VertexProcessingCase{"PureDeviceWithMixedOffered",
                             kHwTnL | kPure,
                             true,
                             {PURE_HARDWARE_VP, HARDWARE_VP, MIXED_VP, SOFTWARE_VP}}),
    [](const ::testing::TestParamInfo<VertexProcessingCase>& info) { return std::string(info.param.name); });

// The callback is a plain function, so what it answers and what it was asked
// live here.
struct AcceptCall {
    // Kept as a pointer, not a copy, so that a test can check which object was passed. It must not
    // be followed after the enumerator has released its tree.
    const D3DCAPS9* pCaps;
    VertexProcessingType vpt;
    D3DFORMAT backBufferFormat;
};
// Outlives each fixture, so AcceptDeviceTest empties it at the start of a test.
std::vector<AcceptCall> g_acceptCalls;
// Must be set before EnumerateAll runs with ScriptedAccept installed: calling an empty
// std::function throws, and a rule left by an earlier test would still be in force.
std::function<bool(const D3DCAPS9*, VertexProcessingType, D3DFORMAT)> g_acceptRule;

// Notes the question before answering it, so rejected types appear in the record too.
bool ScriptedAccept(const D3DCAPS9* pCaps, VertexProcessingType vpt, D3DFORMAT backBufferFormat) {
    g_acceptCalls.push_back({pCaps, vpt, backBufferFormat});
    return g_acceptRule(pCaps, vpt, backBufferFormat);
}

// Installs the scripted callback and clears the old calls. It leaves the rule alone, so each test
// built on it assigns its own.
class AcceptDeviceTest : public EnumerationTest {
protected:
    AcceptDeviceTest() {
        g_acceptCalls.clear();
        enumerator.pfnAcceptDevice = ScriptedAccept;
    }
};

TEST_F(AcceptDeviceTest, AsksOncePerTypeInOrderWithTheDeviceCapsAndBackBufferFormat) {
    ScriptedAdapter adapter = OnePairAdapter();
    adapter.caps[D3DDEVTYPE_HAL] = Caps(kHwTnL | kPure);
    // A single combination, so each type should be asked about once; with the fullscreen one as
    // well, each would come up twice.
    adapter.deviceTypes[0].windowed = kWindowedOnly;
    d3d.adapters = {adapter};
    enumerator.offersMixedVP = TRUE;
    // Refuses a type in the middle of the order, to show that the ones after it are still asked
    // about and kept.
    g_acceptRule = [](const D3DCAPS9*, VertexProcessingType vpt, D3DFORMAT) { return vpt != HARDWARE_VP; };

    ASSERT_EQ(enumerator.EnumerateAll(), S_OK);
    ASSERT_EQ(AllCombos(enumerator).size(), 1u);
    const DeviceEntry* device = DeviceAt(AdapterAt(enumerator, 0), 0);
    EXPECT_THAT(ValuesOf<VertexProcessingType>(ComboAt(device, 0)->vptList),
                ElementsAre(PURE_HARDWARE_VP, MIXED_VP, SOFTWARE_VP));

    std::vector<VertexProcessingType> asked;
    for (const AcceptCall& call : g_acceptCalls) {
        asked.push_back(call.vpt);
        // The address must be that of the caps stored in the device entry, not of a temporary
        // copy, so the pointer stays good for as long as the tree does.
        EXPECT_EQ(call.pCaps, &device->caps);
        EXPECT_EQ(call.backBufferFormat, D3DFMT_X8R8G8B8);
    }
    EXPECT_THAT(asked, ElementsAre(PURE_HARDWARE_VP, HARDWARE_VP, MIXED_VP, SOFTWARE_VP));
}

// A rule for the callback and the tree that must remain. A combination with no accepted type is
// dropped, then a device without combinations, then an adapter without devices.
struct RejectionCase {
    const char* name;
    std::function<bool(const D3DCAPS9*, VertexProcessingType, D3DFORMAT)> accept;
    std::string expectedShape;
};

class RejectionTest : public AcceptDeviceTest, public ::testing::WithParamInterface<RejectionCase> {};

TEST_P(RejectionTest, DropsWhatTheApplicationRejectsAndStillSucceeds) {
    // Two adapters with a HAL and a REF device, each offering the 12 back-buffer
    // pairings of one adapter format.
    ScriptedAdapter adapter = SimpleAdapter();
    adapter.caps[D3DDEVTYPE_REF] = Caps();
    d3d.adapters = {adapter, adapter};
    g_acceptRule = GetParam().accept;

    // Rejecting everything is not an error: the result is still S_OK, with an adapter list that
    // exists but is empty.
    EXPECT_EQ(enumerator.EnumerateAll(), S_OK);
    ASSERT_NE(enumerator.adapterList, nullptr);
    EXPECT_EQ(TreeShape(enumerator), GetParam().expectedShape);
}

// 6 back-buffer formats in 2 screen modes make the 12 per device. Refusing R5G6B5 takes away its
// fullscreen and its windowed combination, which leaves 10. Refusing a whole device or adapter
// removes its entry, so no "=0" appears in the shape.
INSTANTIATE_TEST_SUITE_P(
    Rejections, RejectionTest,
    ::testing::Values(
        RejectionCase{"Nothing", [](const D3DCAPS9*, VertexProcessingType, D3DFORMAT) { return true; },
                      "0:HAL=12,REF=12;1:HAL=12,REF=12"},
        RejectionCase{"Everything", [](const D3DCAPS9*, VertexProcessingType, D3DFORMAT) { return false; }, ""},
        RejectionCase{
            "TheReferenceDevice",
            [](const D3DCAPS9* pCaps, VertexProcessingType, D3DFORMAT) { return pCaps->DeviceType != D3DDEVTYPE_REF; },
            "0:HAL=12;1:HAL=12"},
        RejectionCase{"TheSecondAdapter",
                      [](const D3DCAPS9* pCaps, VertexProcessingType, D3DFORMAT) { return pCaps->AdapterOrdinal != 1; },
                      "0:HAL=12,REF=12"},
        RejectionCase{"R5G6B5BackBuffers",
                      [](const D3DCAPS9*, VertexProcessingType, D3DFORMAT fmt) { return fmt != D3DFMT_R5G6B5; },
                      "0:HAL=10,REF=10;1:HAL=10,REF=10"}),
    [](const ::testing::TestParamInfo<RejectionCase>& info) { return std::string(info.param.name); });

// ---- depth/stencil formats ----

struct DepthCase {
    const char* name;
    bool needsDepthBuffer;
    UINT minDepthBits;
    UINT minStencilBits;
    std::vector<DeviceFormatRule> formats;
    std::vector<DepthMatchRule> matches;
    // Whether the combination survives. When false, expected is not looked at.
    bool kept;
    std::vector<D3DFORMAT> expected;
};

class DepthStencilTest : public EnumerationTest, public ::testing::WithParamInterface<DepthCase> {};

// Runs one windowed X8R8G8B8 combination through the depth checks. A format must have enough bits,
// pass the device format check and match the render target to be listed.
TEST_P(DepthStencilTest, ListsFormatsThatPassBitsFormatAndMatchChecks) {
    const DepthCase& c = GetParam();
    ScriptedAdapter adapter = OnePairAdapter();
    adapter.deviceTypes[0].windowed = kWindowedOnly;
    adapter.deviceFormats = c.formats;
    adapter.depthMatches = c.matches;
    d3d.adapters = {adapter};
    enumerator.needsDepthBuffer = c.needsDepthBuffer;
    enumerator.minDepthBits = c.minDepthBits;
    enumerator.minStencilBits = c.minStencilBits;

    ASSERT_EQ(enumerator.EnumerateAll(), S_OK);
    std::vector<DeviceComboEntry*> combos = AllCombos(enumerator);
    // An empty list has two meanings here: without a depth buffer requested the combination stays,
    // but when one is required the combination goes.
    ASSERT_EQ(combos.size(), c.kept ? 1u : 0u);
    if (!c.kept) {
        EXPECT_EQ(enumerator.adapterList->Size(), 0u) << "the adapter goes with its only combination";
        return;
    }
    EXPECT_EQ(ValuesOf<D3DFORMAT>(combos[0]->depthStencilFormatList), c.expected);
    if (!c.needsDepthBuffer) {
        // With no depth format listed there is nothing a multisample type could conflict with.
        EXPECT_EQ(combos[0]->DSMSConflictList->Size(), 0u);
    }
}

const std::vector<DeviceFormatRule> kEveryDepthFormat = {DeviceFormatRule{}};
const std::vector<DepthMatchRule> kEveryMatch = {DepthMatchRule{}};

// 24 depth bits remove D16 and D15S1. 4 stencil bits leave D24S8 with 8 and D24X4S4 with exactly
// 4, while D15S1 has only 1. In MatchCheckDecides D16 matches only an R5G6B5 target, so D32 is
// left for the X8R8G8B8 back buffer. FormatCheckDecides gives its rules in reverse to show that
// the enumerator sets the order.
INSTANTIATE_TEST_SUITE_P(
    DepthStencil, DepthStencilTest,
    ::testing::Values(
        DepthCase{"NotRequired", false, 15, 0, kEveryDepthFormat, kEveryMatch, true, {}},
        DepthCase{"NotRequiredAndNoneAvailable", false, 15, 0, {}, {}, true, {}},
        DepthCase{"AllAvailable",
                  true,
                  15,
                  0,
                  kEveryDepthFormat,
                  kEveryMatch,
                  true,
                  {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32}},
        DepthCase{"FormatCheckDecides",
                  true,
                  15,
                  0,
                  {DeviceFormatRule{.checkFormat = D3DFMT_D24S8}, DeviceFormatRule{.checkFormat = D3DFMT_D16}},
                  kEveryMatch,
                  true,
                  {D3DFMT_D16, D3DFMT_D24S8}},
        DepthCase{"MatchCheckDecides",
                  true,
                  15,
                  0,
                  kEveryDepthFormat,
                  {DepthMatchRule{.depthStencilFormat = D3DFMT_D32, .renderTargetFormat = D3DFMT_X8R8G8B8},
                   DepthMatchRule{.depthStencilFormat = D3DFMT_D16, .renderTargetFormat = D3DFMT_R5G6B5}},
                  true,
                  {D3DFMT_D32}},
        DepthCase{"TwentyFourDepthBits",
                  true,
                  24,
                  0,
                  kEveryDepthFormat,
                  kEveryMatch,
                  true,
                  {D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32}},
        DepthCase{"FourStencilBits", true, 15, 4, kEveryDepthFormat, kEveryMatch, true, {D3DFMT_D24S8, D3DFMT_D24X4S4}},
        DepthCase{"RequiredAndNoneAvailable", true, 15, 0, {}, kEveryMatch, false, {}}),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

// ---- multisampling and conflicts ----

TEST_F(EnumerationTest, ListsMultisampleTypesWithTheirQualityLevelCounts) {
    ScriptedAdapter adapter = OnePairAdapter();
    // Two rules apply only in part: 4 samples work in fullscreen alone, and the nonmaskable type
    // works only on R5G6B5 surfaces, so with an X8R8G8B8 back buffer it must appear in neither
    // list.
    adapter.multiSamples = {
        MultiSampleRule{.type = D3DMULTISAMPLE_NONE, .qualityLevels = 1},
        MultiSampleRule{.type = D3DMULTISAMPLE_2_SAMPLES, .qualityLevels = 4},
        MultiSampleRule{.type = D3DMULTISAMPLE_4_SAMPLES, .qualityLevels = 2, .windowed = kFullscreenOnly},
        MultiSampleRule{.type = D3DMULTISAMPLE_NONMASKABLE, .qualityLevels = 3, .surfaceFormat = D3DFMT_R5G6B5},
        MultiSampleRule{.type = D3DMULTISAMPLE_16_SAMPLES, .qualityLevels = 1},
    };
    d3d.adapters = {adapter};

    ASSERT_EQ(enumerator.EnumerateAll(), S_OK);
    std::vector<DeviceComboEntry*> combos = AllCombos(enumerator);
    ASSERT_EQ(combos.size(), 2u);
    ASSERT_FALSE(combos[0]->isWindowed);
    EXPECT_THAT(ValuesOf<D3DMULTISAMPLE_TYPE>(combos[0]->msTypeList),
                ElementsAre(D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES,
                            D3DMULTISAMPLE_16_SAMPLES));
    // Read by index with the types above: 2 samples have 4 quality levels and 4 samples have 2.
    EXPECT_THAT(ValuesOf<DWORD>(combos[0]->msQualityList), ElementsAre(1u, 4u, 2u, 1u));
    ASSERT_TRUE(combos[1]->isWindowed);
    EXPECT_THAT(ValuesOf<D3DMULTISAMPLE_TYPE>(combos[1]->msTypeList),
                ElementsAre(D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_16_SAMPLES));
    // The windowed list loses 4 samples together with its quality count of 2, so 16 samples still
    // line up with their 1.
    EXPECT_THAT(ValuesOf<DWORD>(combos[1]->msQualityList), ElementsAre(1u, 4u, 1u));
}

TEST_F(EnumerationTest, DropsACombinationWithoutAnyMultisampleType) {
    ScriptedAdapter adapter = OnePairAdapter();
    // Even single sampling is refused in fullscreen, so the fullscreen combination has no type
    // left and only the windowed one of the pair remains.
    adapter.multiSamples = {MultiSampleRule{.type = D3DMULTISAMPLE_NONE, .windowed = kWindowedOnly}};
    d3d.adapters = {adapter};
    ASSERT_EQ(enumerator.EnumerateAll(), S_OK);
    EXPECT_THAT(ComboTexts(enumerator), ElementsAre("22/22 windowed"));
}

// The multisample rules of the back buffer and the depth formats, and the conflicts that must
// follow from them.
struct ConflictCase {
    const char* name;
    bool needsDepthBuffer;
    std::vector<MultiSampleRule> multiSamples;
    std::vector<std::string> expected;  // "depth format/multisample type"
};

class ConflictTest : public EnumerationTest, public ::testing::WithParamInterface<ConflictCase> {};

// Uses a fullscreen X8R8G8B8 combination with D16 and D24S8 as its depth formats. A conflict is a
// multisample type the back buffer supports but a depth format does not; either stays listed,
// since each may still be used with other partners.
TEST_P(ConflictTest, ListsEachDepthFormatAndMultisampleTypeThatFailTogether) {
    const ConflictCase& c = GetParam();
    ScriptedAdapter adapter = OnePairAdapter();
    adapter.deviceTypes[0].windowed = kFullscreenOnly;
    adapter.deviceFormats = {DeviceFormatRule{.checkFormat = D3DFMT_D16},
                             DeviceFormatRule{.checkFormat = D3DFMT_D24S8}};
    adapter.depthMatches = kEveryMatch;
    adapter.multiSamples = c.multiSamples;
    d3d.adapters = {adapter};
    enumerator.needsDepthBuffer = c.needsDepthBuffer;

    ASSERT_EQ(enumerator.EnumerateAll(), S_OK);
    std::vector<DeviceComboEntry*> combos = AllCombos(enumerator);
    ASSERT_EQ(combos.size(), 1u);
    std::vector<std::string> conflicts;
    // Kept in list order, so the comparison also checks the nesting of the enumerator's loops.
    for (const DSMSConflict& conflict : ValuesOf<DSMSConflict>(combos[0]->DSMSConflictList))
        conflicts.push_back(std::to_string(conflict.dsFormat) + "/" + std::to_string(conflict.msType));
    EXPECT_EQ(conflicts, c.expected);
}

// The first case gives "80/4" before "75/2" because D16 comes before D24S8 in the depth list,
// although its value is higher. In the last case 2 samples work on the back buffer alone, which
// would conflict with both depth formats, but none is requested.
INSTANTIATE_TEST_SUITE_P(
    Conflicts, ConflictTest,
    ::testing::Values(
        // Back buffer: none, 2 and 4 samples; D16 (80) lacks 4, D24S8 (75) lacks 2.
        ConflictCase{"DepthFormatsOuterMultisampleTypesInner",
                     true,
                     {MultiSampleRule{.type = D3DMULTISAMPLE_NONE},
                      MultiSampleRule{.type = D3DMULTISAMPLE_2_SAMPLES, .surfaceFormat = D3DFMT_X8R8G8B8},
                      MultiSampleRule{.type = D3DMULTISAMPLE_2_SAMPLES, .surfaceFormat = D3DFMT_D16},
                      MultiSampleRule{.type = D3DMULTISAMPLE_4_SAMPLES, .surfaceFormat = D3DFMT_X8R8G8B8},
                      MultiSampleRule{.type = D3DMULTISAMPLE_4_SAMPLES, .surfaceFormat = D3DFMT_D24S8}},
                     {"80/4", "75/2"}},
        ConflictCase{"EveryPairWorks",
                     true,
                     {MultiSampleRule{.type = D3DMULTISAMPLE_NONE}, MultiSampleRule{.type = D3DMULTISAMPLE_2_SAMPLES}},
                     {}},
        ConflictCase{"NoDepthBufferNoConflicts",
                     false,
                     {MultiSampleRule{.type = D3DMULTISAMPLE_NONE},
                      MultiSampleRule{.type = D3DMULTISAMPLE_2_SAMPLES, .surfaceFormat = D3DFMT_X8R8G8B8}},
                     {}}),
    [](const ::testing::TestParamInfo<ConflictCase>& info) { return std::string(info.param.name); });

}  // namespace
