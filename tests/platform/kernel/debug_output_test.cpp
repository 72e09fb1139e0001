// OutputDebugStringA: lines on standard error, or the text handed to a sink.
#include "platform/kernel/debug_output.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::kernel::setDebugOutputSink;

// Covers the two destinations of debug text: standard error while no sink is set, and a sink
// function while one is. The sink is global state, so the tests set or clear it themselves before
// relying on standard error. A newline is added to text lacking one, so "second\n" is not doubled.
TEST(DebugOutputTest, StandardErrorGetsOneLinePerCall) {
    setDebugOutputSink({});
    ::testing::internal::CaptureStderr();
    OutputDebugStringA("first");
    OutputDebugStringA("second\n");
    OutputDebugStringA(nullptr);
    OutputDebugStringA("");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "first\nsecond\n\n");
}

TEST(DebugOutputTest, ASinkReceivesTheTextUntilRemoved) {
    std::vector<std::string> lines;
    // The sink holds a reference to lines, so it must be removed before that vector is destroyed.
    // "nested" is stored before the inner call, which fixes the order checked below.
    setDebugOutputSink([&](std::string_view text) {
        lines.emplace_back(text);
        // Reporting from inside the sink must not deadlock.
        if (text == "nested") OutputDebugStringA("from the sink");
    });
    OutputDebugStringA("D3DXLoadMeshFromXA: null file name");
    OutputDebugStringA("nested");
    setDebugOutputSink({});

    ::testing::internal::CaptureStderr();
    OutputDebugStringA("after");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "after\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"D3DXLoadMeshFromXA: null file name", "nested", "from the sink"}));
}

}  // namespace
