// The statistics line: its formats, depth and multisample parts, the cut at
// 89 characters, and the once-a-second rebuild driven through the process's
// counters relative to a reading of the absolute clock.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "shell/app_shell.h"
#include "shell/frame_stats.h"

namespace {

// Holds a shell whose statistics line is built from settings, back buffer description and
// process-wide counters, without creating a device. The counters are moved instead of waiting, so
// no test sleeps.
class FrameStatsTest : public ::testing::Test {
protected:
    FrameStatsTest() {
        // These three are process-wide and outlive each test, so they are put back to zero for
        // every one.
        nPauseCount = 0;
        fLastStatsTime = 0.0f;
        dwStatsFrames = 0;
        // The group not in force holds values that must never show.
        shell.devSettings.fullscreenDisplayMode = {640, 480, 60, D3DFMT_DXT1};
        // A DXT format is no depth format, so its name in the line would show that the wrong group
        // was read.
        shell.devSettings.fullscreenDepthStencilFormat = D3DFMT_DXT2;
        shell.devSettings.fullscreenMSType = D3DMULTISAMPLE_9_SAMPLES;
        // Fills only the windowed group, leaving the fullscreen values above in place.
        Configure(TRUE, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 512, 512, TRUE, D3DFMT_D24S8, D3DMULTISAMPLE_NONE);
    }

    // Describes a device in the shell's fields. The display mode is fixed at 1024x768 while the
    // back buffer size is a parameter, so a line saying 512x512 must have taken its size from the
    // back buffer.
    void Configure(bool isWindowed, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, UINT width, UINT height,
                   bool needsDepthBuffer, D3DFORMAT depthFormat, D3DMULTISAMPLE_TYPE msType) {
        CDeviceSettings& s = shell.devSettings;
        // Has to come before the SetCurrent calls, which write to the group this flag selects.
        s.isWindowed = isWindowed;
        (isWindowed ? s.windowedDisplayMode : s.fullscreenDisplayMode) = {1024, 768, 60, adapterFormat};
        s.SetCurrentDepthStencilFormat(depthFormat);
        s.SetCurrentMSType(msType);
        shell.devEnum.needsDepthBuffer = needsDepthBuffer;
        shell.backBufferDesc.Format = backBufferFormat;
        shell.backBufferDesc.Width = width;
        shell.backBufferDesc.Height = height;
    }

    // An update that is due: nine frames were counted over the last 100
    // seconds, so this tenth one gives 0.10 fps whatever the clock's grain.
    void UpdateDue() {
        dwStatsFrames = 9;
        // Any elapsed time from about 96 to 105 seconds still prints as 0.10, since 10 / 96 is
        // 0.104 and 10 / 105 is 0.095, so a slow run does not change the text.
        fLastStatsTime = AppTimer(ReadAbsolute) - 100.0f;
        shell.UpdateFrameStats();
    }

    CAppShell shell;
};

// Equal formats are named once, different ones as back buffer and adapter. Depth format and
// multisampling each add a part in parentheses, or nothing when absent.
TEST_F(FrameStatsTest, LineNamesSizeFormatsDepthAndMultisampling) {
    const struct {
        const char* what;
        bool isWindowed;
        D3DFORMAT adapterFormat;
        D3DFORMAT backBufferFormat;
        UINT width;
        UINT height;
        // When FALSE, the depth format given next to it must not appear, as in the R5G6B5 rows
        // that still carry D24S8.
        bool needsDepthBuffer;
        D3DFORMAT depthFormat;
        D3DMULTISAMPLE_TYPE msType;
        const char* line;
    } cases[] = {
        {"windowed, one format", TRUE, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 512, 512, TRUE, D3DFMT_D24S8,
         D3DMULTISAMPLE_NONE, "0.10 fps (512x512), X8R8G8B8 (D24S8)"},
        {"fullscreen, formats differ", FALSE, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 1024, 768, TRUE, D3DFMT_D16,
         D3DMULTISAMPLE_NONE, "0.10 fps (1024x768), backbuf A8R8G8B8, adapter X8R8G8B8 (D16)"},
        {"no depth buffer", TRUE, D3DFMT_R5G6B5, D3DFMT_R5G6B5, 640, 480, FALSE, D3DFMT_D24S8, D3DMULTISAMPLE_4_SAMPLES,
         "0.10 fps (640x480), R5G6B5 (4x Multisample)"},
        {"no depth buffer, no multisampling", TRUE, D3DFMT_R5G6B5, D3DFMT_R5G6B5, 640, 480, FALSE, D3DFMT_D24S8,
         D3DMULTISAMPLE_NONE, "0.10 fps (640x480), R5G6B5"},
        {"unknown formats", FALSE, (D3DFORMAT)5, D3DFMT_A2R10G10B10, 800, 600, TRUE, (D3DFORMAT)6, D3DMULTISAMPLE_NONE,
         "0.10 fps (800x600), backbuf A2R10G10B10, adapter Unknown format (Unknown format)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(c.isWindowed, c.adapterFormat, c.backBufferFormat, c.width, c.height, c.needsDepthBuffer,
                  c.depthFormat, c.msType);
        UpdateDue();
        EXPECT_STREQ(shell.szStatsLine, c.line);
    }
}

TEST_F(FrameStatsTest, EveryMultisampleTypeHasItsSuffix) {
    const struct {
        // A plain DWORD, so that the table can also hold values that are not sample counts, such
        // as 17, for which no suffix is expected.
        DWORD msType;
        const char* suffix;
    } cases[] = {
        {0, ""},
        {1, " (Nonmaskable Multisample)"},
        {2, " (2x Multisample)"},
        {3, " (3x Multisample)"},
        {4, " (4x Multisample)"},
        {5, " (5x Multisample)"},
        {6, " (6x Multisample)"},
        {7, " (7x Multisample)"},
        {8, " (8x Multisample)"},
        {9, " (9x Multisample)"},
        {10, " (10x Multisample)"},
        {11, " (11x Multisample)"},
        {12, " (12x Multisample)"},
        {13, " (13x Multisample)"},
        {14, " (14x Multisample)"},
        {15, " (15x Multisample)"},
        {16, " (16x Multisample)"},
        {17, ""},
        {0x7fffffff, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.msType);
        // Only the multisample type changes per row; the rest of the line stays as the constructor
        // configured it.
        shell.devSettings.SetCurrentMSType((D3DMULTISAMPLE_TYPE)c.msType);
        UpdateDue();
        EXPECT_EQ(std::string(shell.szStatsLine), std::string("0.10 fps (512x512), X8R8G8B8 (D24S8)") + c.suffix);
    }
}

TEST_F(FrameStatsTest, ALongLineIsCutAtEightyNineCharacters) {
    Configure(FALSE, D3DFMT_A2R10G10B10, D3DFMT_A32B32G32R32F, 1024, 768, TRUE, D3DFMT_D16_LOCKABLE,
              D3DMULTISAMPLE_NONMASKABLE);
    // Without a terminator in the old contents, the length check passes only if the update writes
    // one itself.
    memset(shell.szStatsLine, 'x', sizeof(shell.szStatsLine));
    UpdateDue();
    const std::string full =
        "0.10 fps (1024x768), backbuf A32B32G32R32F, adapter A2R10G10B10 (D16_LOCKABLE) (Nonmaskable Multisample)";
    // Guards the test's own premise. The full text has 104 characters, and the first 89 end inside
    // the last part, at "(Nonmaskab".
    ASSERT_GT(full.size(), 89u);
    EXPECT_EQ(strlen(shell.szStatsLine), 89u);
    EXPECT_EQ(std::string(shell.szStatsLine), full.substr(0, 89));
}

// The frame being reported counts too: 5999 + 1 frames over 100 seconds give 60 fps. The tolerance
// of 0.5 allows for the time that passes between the clock readings.
TEST_F(FrameStatsTest, RateIsTheFramesCountedOverTheTimeSinceTheLastUpdate) {
    dwStatsFrames = 5999;
    float before = AppTimer(ReadAbsolute);
    fLastStatsTime = before - 100.0f;
    shell.UpdateFrameStats();
    float after = AppTimer(ReadAbsolute);

    EXPECT_NEAR(shell.fFrameRate, 60.0f, 0.5f);
    EXPECT_EQ(dwStatsFrames, 0u);
    // The stored time must be a fresh clock reading, so it lies between one taken before the
    // update and one taken after.
    EXPECT_GE(fLastStatsTime, before);
    EXPECT_LE(fLastStatsTime, after);
    char expected[90];
    // Formats the rate actually computed, since the exact elapsed time is not known in advance.
    snprintf(expected, sizeof(expected), "%.02f fps (512x512), X8R8G8B8 (D24S8)", shell.fFrameRate);
    EXPECT_STREQ(shell.szStatsLine, expected);
}

// With a last update at 0, one frame is divided by the whole clock reading, so rate times reading
// is close to 1. At a reading of 200 seconds the rate would be 0.005.
TEST_F(FrameStatsTest, FirstFrameOfTheProcessMeasuresOverTheWholeClock) {
    // fLastStatsTime and dwStatsFrames are as at program start.
    float before = AppTimer(ReadAbsolute);
    // An update is due only after a second, so a smaller reading would leave the line unbuilt and
    // the test meaningless.
    ASSERT_GT(before, 1.0f);
    shell.UpdateFrameStats();
    EXPECT_NEAR(shell.fFrameRate * before, 1.0f, 0.01f);
    EXPECT_GE(fLastStatsTime, before);
    EXPECT_EQ(dwStatsFrames, 0u);
}

TEST_F(FrameStatsTest, WithinASecondFramesAreCountedAndTheLineKeepsItsText) {
    UpdateDue();  // the line was just rebuilt
    // A copy, because the shell's buffer is rewritten in place by the last update of this test.
    const std::string line = shell.szStatsLine;
    const float lastUpdate = fLastStatsTime;
    const float rate = shell.fFrameRate;

    // Neither a new device nor a new size shows before the next update.
    Configure(FALSE, D3DFMT_R5G6B5, D3DFMT_R5G6B5, 800, 600, FALSE, D3DFMT_D16, D3DMULTISAMPLE_2_SAMPLES);
    // Each call falls within a second of the update above, so it only adds one to the counter.
    for (int frame = 1; frame <= 3; frame++) {
        shell.UpdateFrameStats();
        EXPECT_EQ(dwStatsFrames, (DWORD)frame);
    }
    EXPECT_EQ(shell.szStatsLine, line);
    EXPECT_EQ(fLastStatsTime, lastUpdate);
    EXPECT_EQ(shell.fFrameRate, rate);

    // Half a second after the update is still within the second.
    const float halfSecondAgo = AppTimer(ReadAbsolute) - 0.5f;
    // Kept in a variable so that the exact comparison afterwards can show that the update did not
    // touch it.
    fLastStatsTime = halfSecondAgo;
    shell.UpdateFrameStats();
    // Three frames from the loop plus this one.
    EXPECT_EQ(dwStatsFrames, 4u);
    EXPECT_EQ(shell.szStatsLine, line);
    EXPECT_EQ(fLastStatsTime, halfSecondAgo);

    // The counted frames enter the next rate: 4 + 1 frames over 100 seconds.
    fLastStatsTime = AppTimer(ReadAbsolute) - 100.0f;
    shell.UpdateFrameStats();
    // Now the configuration set earlier appears for the first time. D16 is missing from the line
    // because that configuration has no depth buffer.
    EXPECT_STREQ(shell.szStatsLine, "0.05 fps (800x600), R5G6B5 (2x Multisample)");
    EXPECT_EQ(dwStatsFrames, 0u);
}

}  // namespace
