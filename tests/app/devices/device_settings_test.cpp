// The settings record: a new record holds no choice, the accessors and
// setters follow the group in force, the derived values follow the
// combination pointer, and the record copies as a plain value.
#include <gtest/gtest.h>

#include <type_traits>

#include "devices/device_settings.h"

namespace {

// The expected answers for one of the record's two groups, windowed or fullscreen. The fixture
// fills both by position, so the order of these fields has to match its initialiser lists.
struct Group {
    AdapterEntry* adapter;
    DeviceEntry* device;
    DeviceComboEntry* combo;
    D3DDISPLAYMODE mode;
    D3DFORMAT depth;
    D3DMULTISAMPLE_TYPE msType;
    DWORD msQuality;
    VertexProcessingType vpt;
    UINT presentInterval;
};

// Compares the Current accessors with one group. Ordinal, device type and back-buffer format are
// expected from g.combo, so the group must have a combination; the test that sets one to null
// checks those three by hand instead.
void ExpectCurrentIs(const CDeviceSettings& settings, const Group& g) {
    EXPECT_EQ(settings.CurrentAdapter(), g.adapter);
    EXPECT_EQ(settings.CurrentDevice(), g.device);
    EXPECT_EQ(settings.CurrentDeviceCombo(), g.combo);
    EXPECT_EQ(settings.CurrentAdapterOrdinal(), g.combo->adapterOrdinal);
    EXPECT_EQ(settings.CurrentDevType(), g.combo->devType);
    EXPECT_EQ(settings.CurrentBackBufferFormat(), g.combo->backBufferFormat);
    D3DDISPLAYMODE mode = {};
    settings.CurrentDisplayMode(&mode);
    EXPECT_EQ(mode.Width, g.mode.Width);
    EXPECT_EQ(mode.Height, g.mode.Height);
    EXPECT_EQ(mode.RefreshRate, g.mode.RefreshRate);
    EXPECT_EQ(mode.Format, g.mode.Format);
    EXPECT_EQ(settings.CurrentDepthStencilFormat(), g.depth);
    EXPECT_EQ(settings.CurrentMSType(), g.msType);
    EXPECT_EQ(settings.CurrentMSQuality(), g.msQuality);
    EXPECT_EQ(settings.CurrentVPT(), g.vpt);
    EXPECT_EQ(settings.CurrentPresentInterval(), g.presentInterval);
}

class DeviceSettingsTest : public ::testing::Test {
protected:
    DeviceSettingsTest() {
        // The two combinations differ in all three values, so a derived value taken from the wrong
        // group cannot pass.
        windowedCombo.adapterOrdinal = 0;
        windowedCombo.devType = D3DDEVTYPE_HAL;
        windowedCombo.backBufferFormat = D3DFMT_X8R8G8B8;
        fullscreenCombo.adapterOrdinal = 1;
        fullscreenCombo.devType = D3DDEVTYPE_REF;
        fullscreenCombo.backBufferFormat = D3DFMT_A8R8G8B8;

        windowed = {&adapters[0],        &devices[0], &windowedCombo, {1024, 768, 60, D3DFMT_X8R8G8B8}, D3DFMT_D24S8,
                    D3DMULTISAMPLE_NONE, 0,           HARDWARE_VP,    D3DPRESENT_INTERVAL_IMMEDIATE};
        // Each field differs from its windowed counterpart, for example 85 Hz against 60 and
        // quality 2 against 0, so an accessor that reads the wrong group fails on that field.
        fullscreen = {&adapters[1],
                      &devices[1],
                      &fullscreenCombo,
                      {800, 600, 85, D3DFMT_R5G6B5},
                      D3DFMT_D16,
                      D3DMULTISAMPLE_4_SAMPLES,
                      2,
                      SOFTWARE_VP,
                      D3DPRESENT_INTERVAL_DEFAULT};

        // The members are written directly and not through the setters, so the accessor tests do
        // not rest on the setters. isWindowed stays as constructed; each test picks the group
        // itself.
        s.windowedAdapter = windowed.adapter;
        s.windowedDevice = windowed.device;
        s.windowedDeviceCombo = windowed.combo;
        s.windowedDisplayMode = windowed.mode;
        s.windowedDepthStencilFormat = windowed.depth;
        s.windowedMSType = windowed.msType;
        s.windowedMSQuality = windowed.msQuality;
        s.windowedVPT = windowed.vpt;
        s.windowedPresentInterval = windowed.presentInterval;
        s.fullscreenAdapter = fullscreen.adapter;
        s.fullscreenDevice = fullscreen.device;
        s.fullscreenDeviceCombo = fullscreen.combo;
        s.fullscreenDisplayMode = fullscreen.mode;
        s.fullscreenDepthStencilFormat = fullscreen.depth;
        s.fullscreenMSType = fullscreen.msType;
        s.fullscreenMSQuality = fullscreen.msQuality;
        s.fullscreenVPT = fullscreen.vpt;
        s.fullscreenPresentInterval = fullscreen.presentInterval;
        // Group does not carry the window size, so the copy test checks these two by number. They
        // differ from the 1024 x 768 display mode to keep the two sizes apart.
        s.windowedWidth = 512;
        s.windowedHeight = 384;
    }

    // Both groups and the record hold bare pointers to these entries, so the entries must live as
    // long as the fixture. Googletest builds a new fixture for each test, so edits to them or to s
    // do not carry over.
    AdapterEntry adapters[2] = {};
    DeviceEntry devices[2] = {};
    DeviceComboEntry windowedCombo = {};
    DeviceComboEntry fullscreenCombo = {};
    Group windowed;
    Group fullscreen;
    CDeviceSettings s;
};

TEST(DeviceSettingsRecordTest, CopiesAsAPlainValue) {
    // With trivial copying a copy shares the adapter, device and combination pointers; the entries
    // behind them are not duplicated.
    EXPECT_TRUE(std::is_trivially_copyable_v<CDeviceSettings>);
    // A trivial destructor does nothing, so a record that goes away leaves the entries it points
    // at alone.
    EXPECT_TRUE(std::is_trivially_destructible_v<CDeviceSettings>);
}

TEST(DeviceSettingsRecordTest, NewRecordHoldsNoChoiceInEitherGroup) {
    for (bool isWindowed : {true, false}) {
        SCOPED_TRACE(isWindowed);
        CDeviceSettings settings;
        EXPECT_FALSE(settings.isWindowed);
        settings.isWindowed = isWindowed;
        EXPECT_EQ(settings.CurrentAdapter(), nullptr);
        EXPECT_EQ(settings.CurrentDevice(), nullptr);
        EXPECT_EQ(settings.CurrentDeviceCombo(), nullptr);
        // Without a combination the derived values read as an absent choice.
        EXPECT_EQ(settings.CurrentAdapterOrdinal(), 0u);
        // No device type has the value 0, since D3DDEVTYPE_HAL is 1, so zero can stand for no
        // choice.
        EXPECT_EQ(settings.CurrentDevType(), (D3DDEVTYPE)0);
        EXPECT_EQ(settings.CurrentBackBufferFormat(), D3DFMT_UNKNOWN);
        // Filled with non-zero values first, so the zeros read below must have been written by
        // CurrentDisplayMode.
        D3DDISPLAYMODE mode = {7, 7, 7, D3DFMT_DXT1};
        settings.CurrentDisplayMode(&mode);
        EXPECT_EQ(mode.Width | mode.Height | mode.RefreshRate, 0u);
        EXPECT_EQ(mode.Format, D3DFMT_UNKNOWN);
        EXPECT_EQ(settings.CurrentDepthStencilFormat(), D3DFMT_UNKNOWN);
        EXPECT_EQ(settings.CurrentMSType(), D3DMULTISAMPLE_NONE);
        EXPECT_EQ(settings.CurrentMSQuality(), 0u);
        EXPECT_EQ(settings.CurrentVPT(), SOFTWARE_VP);
        EXPECT_EQ(settings.CurrentPresentInterval(), 0u);
        EXPECT_EQ(settings.windowedWidth | settings.windowedHeight, 0u);
    }
}

TEST_F(DeviceSettingsTest, EveryAccessorReadsTheGroupInForceAndFlippingSwitchesThemAll) {
    s.isWindowed = TRUE;
    ExpectCurrentIs(s, windowed);
    s.isWindowed = FALSE;
    ExpectCurrentIs(s, fullscreen);
    // Coming back shows that switching to fullscreen and reading there left the windowed group
    // unchanged.
    s.isWindowed = TRUE;
    ExpectCurrentIs(s, windowed);
}

TEST_F(DeviceSettingsTest, DerivedValuesFollowTheCombinationNotTheAdapter) {
    s.isWindowed = TRUE;
    AdapterEntry otherAdapter = {};
    otherAdapter.adapterOrdinal = 5;
    s.windowedAdapter = &otherAdapter;
    EXPECT_EQ(s.CurrentAdapter(), &otherAdapter);
    // The combination still says 0 although the adapter's own ordinal is now 5.
    EXPECT_EQ(s.CurrentAdapterOrdinal(), 0u);
    EXPECT_EQ(s.CurrentDevType(), D3DDEVTYPE_HAL);

    DeviceComboEntry otherCombo = {};
    otherCombo.adapterOrdinal = 5;
    otherCombo.devType = D3DDEVTYPE_SW;
    otherCombo.backBufferFormat = D3DFMT_R5G6B5;
    s.windowedDeviceCombo = &otherCombo;
    EXPECT_EQ(s.CurrentAdapterOrdinal(), 5u);
    EXPECT_EQ(s.CurrentDevType(), D3DDEVTYPE_SW);
    EXPECT_EQ(s.CurrentBackBufferFormat(), D3DFMT_R5G6B5);
}

TEST_F(DeviceSettingsTest, AGroupWithoutCombinationReadsAsAbsentWhileTheOtherStaysIntact) {
    s.fullscreenDeviceCombo = nullptr;
    s.isWindowed = FALSE;
    EXPECT_EQ(s.CurrentAdapterOrdinal(), 0u);
    EXPECT_EQ(s.CurrentDevType(), (D3DDEVTYPE)0);
    EXPECT_EQ(s.CurrentBackBufferFormat(), D3DFMT_UNKNOWN);
    s.isWindowed = TRUE;
    ExpectCurrentIs(s, windowed);
}

TEST_F(DeviceSettingsTest, SettersWriteOnlyTheGroupInForce) {
    for (bool isWindowed : {true, false}) {
        SCOPED_TRACE(isWindowed);
        s.isWindowed = isWindowed;
        // These five values differ from the ones either group starts with, so a setter that does
        // nothing is caught in both passes.
        s.SetCurrentDepthStencilFormat(D3DFMT_D32);
        s.SetCurrentMSType(D3DMULTISAMPLE_8_SAMPLES);
        s.SetCurrentMSQuality(3);
        s.SetCurrentVPT(PURE_HARDWARE_VP);
        s.SetCurrentPresentInterval(D3DPRESENT_INTERVAL_TWO);

        // Only five fields change in the expected copy, so the comparison also shows that adapter,
        // device, combination and mode were left alone.
        Group edited = isWindowed ? windowed : fullscreen;
        edited.depth = D3DFMT_D32;
        edited.msType = D3DMULTISAMPLE_8_SAMPLES;
        edited.msQuality = 3;
        edited.vpt = PURE_HARDWARE_VP;
        edited.presentInterval = D3DPRESENT_INTERVAL_TWO;
        ExpectCurrentIs(s, edited);

        s.isWindowed = !isWindowed;
        // The other group must still match its expected values. The edited group is stored back
        // afterwards because the second pass edits fullscreen and then looks at windowed, which by
        // then holds the values of the first pass.
        ExpectCurrentIs(s, isWindowed ? fullscreen : windowed);
        (isWindowed ? windowed : fullscreen) = edited;
    }
}

TEST_F(DeviceSettingsTest, ACopyMadeAndCopiedBackUnchangedReadsTheSame) {
    s.isWindowed = FALSE;
    // Goes through copy construction and then assignment over a fresh record, so both ways of
    // copying have to carry both groups, the flag and the window size.
    CDeviceSettings dialogCopy = s;
    CDeviceSettings shellSettings;
    shellSettings = dialogCopy;
    EXPECT_FALSE(shellSettings.isWindowed);
    ExpectCurrentIs(shellSettings, fullscreen);
    shellSettings.isWindowed = TRUE;
    ExpectCurrentIs(shellSettings, windowed);
    EXPECT_EQ(shellSettings.windowedWidth, 512u);
    EXPECT_EQ(shellSettings.windowedHeight, 384u);
}

}  // namespace
