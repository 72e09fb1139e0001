// The byte buffers D3DX hands out (compiler messages among them): size,
// contents, the text form's terminating NUL, and reference counting.
#include <cstring>

#include <gtest/gtest.h>

#include "platform/d3dx9/dx_buffer.h"

namespace effect_test {
namespace {

using platform::d3dx9::createBuffer;
using platform::d3dx9::createTextBuffer;

TEST(DxBuffer, HoldsTheSizeAskedForZeroFilled) {
    // Zero is the edge case and 1 and 7 are not multiples of four, so a size rounded up to a word
    // would show in GetBufferSize.
    for (DWORD size : {0u, 1u, 7u, 4096u}) {
        ID3DXBuffer* buffer = nullptr;
        ASSERT_EQ(createBuffer(size, &buffer), D3D_OK) << size;
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->GetBufferSize(), size);
        ASSERT_NE(buffer->GetBufferPointer(), nullptr) << "an empty buffer still has a pointer";
        const auto* bytes = static_cast<const unsigned char*>(buffer->GetBufferPointer());
        // ASSERT stops at the first byte that is not zero, so a bad 4096-byte buffer gives one
        // failure. For size 0 the loop reads nothing.
        for (DWORD k = 0; k < size; ++k) ASSERT_EQ(bytes[k], 0u) << "byte " << k << " of " << size;
        EXPECT_EQ(buffer->Release(), 0u);
    }
}

TEST(DxBuffer, TextBuffersEndInACountedNul) {
    const char text[] = "a.fx(1,2): error: x";
    ID3DXBuffer* buffer = nullptr;
    ASSERT_EQ(createTextBuffer(text, static_cast<DWORD>(std::strlen(text)), &buffer), D3D_OK);
    // The text has 19 characters, so the size must be 20: strlen leaves out the NUL and the buffer
    // counts it.
    EXPECT_EQ(buffer->GetBufferSize(), std::strlen(text) + 1);
    EXPECT_STREQ(static_cast<const char*>(buffer->GetBufferPointer()), text);
    buffer->Release();
}

TEST(DxBuffer, LivesUntilTheLastReleaseAndRefusesANullResult) {
    ID3DXBuffer* buffer = nullptr;
    ASSERT_EQ(createBuffer(16, &buffer), D3D_OK);
    // A new buffer starts with one reference, owned by the caller, so AddRef gives 2 and two
    // releases are needed to reach 0.
    EXPECT_EQ(buffer->AddRef(), 2u);
    EXPECT_EQ(buffer->Release(), 1u);
    std::memset(buffer->GetBufferPointer(), 0xab, 16);  // still writable: one reference is left
    EXPECT_EQ(buffer->Release(), 0u);
    EXPECT_EQ(createBuffer(16, nullptr), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace effect_test
