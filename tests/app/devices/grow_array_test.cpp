// The growable array: growth from 16 by doubling, value and pointer storage,
// byte-wise search, emptying without releasing, and failures as statuses.
#include "devices/grow_array.h"

#include <d3d9.h>
#include <gtest/gtest.h>
#include <string.h>

#include <new>
#include <ostream>

#include "allocation_probe.h"
#include "devices/device_enumerator.h"

namespace {

// Parameterised cases print as their names.
template <typename Case>
requires requires(const Case& c) { c.name; }
// Googletest finds this by argument-dependent lookup, since the case types share this namespace.
// The constraint limits it to types with a name member, so GrowthCase, which has none, keeps
// googletest's default printing.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct GrowthCase {
    UINT appends;
    // Running total since the probe was created, including buffers already replaced: 33 appends go
    // through 16, 32 and 64 elements, so 3.
    int allocations;
    UINT lastCapacity;  // elements in the latest buffer
};

class GrowthTest : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(GrowthTest, StartsAtSixteenElementsAndDoubles) {
    const GrowthCase& c = GetParam();
    for (UINT elementSize : {4u, 8u, 16u}) {
        // A fresh probe per element size starts the counts at zero. It is declared before the
        // array, so it outlives the array's buffer.
        AllocationProbe probe;
        CGrowArray array(FALSE, elementSize);
        // Append reads elementSize bytes from here, so this must be at least as large as the
        // biggest size in the loop, 16.
        BYTE element[16] = {};
        for (UINT i = 0; i < c.appends; i++) {
            element[0] = (BYTE)i;
            ASSERT_EQ(array.Append(element), S_OK);
        }
        EXPECT_EQ(array.Size(), c.appends);
        EXPECT_EQ(probe.Allocations(), c.allocations) << "element size " << elementSize;
        // LastSize is in bytes: 17 appends of 8-byte elements end in a buffer of 32 * 8 = 256.
        EXPECT_EQ(probe.LastSize(), c.lastCapacity * elementSize) << "element size " << elementSize;
        EXPECT_EQ(probe.LiveBlocks(), 1) << "a grown buffer releases the one it replaced";
    }
}

// The pairs 16/17 and 32/33 sit on either side of a boundary. They pin growth to the append that
// no longer fits, not to the one that fills the buffer.
INSTANTIATE_TEST_SUITE_P(Appends, GrowthTest,
                         ::testing::Values(GrowthCase{1, 1, 16}, GrowthCase{16, 1, 16}, GrowthCase{17, 2, 32},
                                           GrowthCase{32, 2, 32}, GrowthCase{33, 3, 64}, GrowthCase{65, 4, 128}));

TEST(GrowArrayTest, NothingIsAllocatedBeforeTheFirstAppendAndEverythingIsReleasedAfter) {
    AllocationProbe probe;
    {
        // The inner scope runs the array's destructor while the probe is still there to be asked.
        CGrowArray array(FALSE, sizeof(DWORD));
        EXPECT_EQ(array.Size(), 0u);
        EXPECT_EQ(probe.Allocations(), 0);
        DWORD value = 7;
        array.Append(&value);
        EXPECT_EQ(probe.LiveBlocks(), 1);
    }
    EXPECT_EQ(probe.LiveBlocks(), 0);
}

TEST(GrowArrayTest, ValueModeKeepsEveryByteAcrossGrowth) {
    CGrowArray array(FALSE, sizeof(D3DDISPLAYMODE));
    const UINT kModes = 40;  // grows twice: 16 -> 32 -> 64
    for (UINT i = 0; i < kModes; i++) {
        // The fields vary with different steps and periods, so a shifted or partly copied element
        // shows up. Element 17, for example, is 657 x 514 at 62 with format 22.
        D3DDISPLAYMODE mode = {640 + i, 480 + 2 * i, 60 + i % 3, (D3DFORMAT)(20 + i % 5)};
        ASSERT_EQ(array.Append(&mode), S_OK);
    }
    ASSERT_EQ(array.Size(), kModes);
    for (UINT i = 0; i < kModes; i++) {
        D3DDISPLAYMODE expected = {640 + i, 480 + 2 * i, 60 + i % 3, (D3DFORMAT)(20 + i % 5)};
        // Comparing raw bytes works because the structure is four 4-byte fields with no padding.
        EXPECT_EQ(memcmp(array.ElementAt(i), &expected, sizeof(expected)), 0) << "element " << i;
    }
    // Elements sit side by side in one buffer.
    EXPECT_EQ((BYTE*)array.ElementAt(kModes - 1), (BYTE*)array.ElementAt(0) + (kModes - 1) * sizeof(D3DDISPLAYMODE));
}

TEST(GrowArrayTest, ValueModeCopiesTheElementRatherThanKeepingItsAddress) {
    CGrowArray array(FALSE, sizeof(D3DFORMAT));
    D3DFORMAT fmt = D3DFMT_X8R8G8B8;
    array.Append(&fmt);
    fmt = D3DFMT_R5G6B5;
    EXPECT_NE(array.ElementAt(0), (void*)&fmt);
    EXPECT_EQ(*(D3DFORMAT*)array.ElementAt(0), D3DFMT_X8R8G8B8);
}

class PointerModeTest : public ::testing::TestWithParam<UINT> {};

// Twenty appends cross the 16-element limit, so the pointers also have to survive one growth. The
// buffer size depends on sizeof(void*) alone, even when the given element size is 100.
TEST_P(PointerModeTest, StoresPointerValuesWhateverElementSizeWasGiven) {
    int objects[20] = {};
    AllocationProbe probe;
    CGrowArray array(TRUE, GetParam());
    for (int& object : objects) ASSERT_EQ(array.Append(&object), S_OK);
    // In pointer mode ElementAt returns the stored pointer itself; in value mode it returns an
    // address inside the buffer.
    for (UINT i = 0; i < 20; i++) EXPECT_EQ(array.ElementAt(i), &objects[i]);
    EXPECT_EQ(probe.LastSize(), 32 * sizeof(void*));
}

TEST_P(PointerModeTest, StoresANullPointerAsAnElement) {
    CGrowArray array(TRUE, GetParam());
    EXPECT_EQ(array.Append(NULL), S_OK);
    EXPECT_EQ(array.Size(), 1u);
    EXPECT_EQ(array.ElementAt(0), nullptr);
}

// Zero is accepted here because pointer mode ignores the size. In value mode the same zero makes
// Append return E_FAIL.
INSTANTIATE_TEST_SUITE_P(ElementSizes, PointerModeTest, ::testing::Values(0u, 1u, 4u, 16u, 100u));

TEST(GrowArrayTest, DestroyingAPointerArrayLeavesThePointedToObjectsAlive) {
    AllocationProbe probe;
    DWORD* pValues[3];
    {
        CGrowArray array(TRUE, 0);
        for (DWORD i = 0; i < 3; i++) {
            // The nothrow form turns a failed allocation into a null that the next assertion
            // catches. These objects count as live blocks alongside the array's buffer.
            pValues[i] = new (std::nothrow) DWORD(100 + i);
            ASSERT_NE(pValues[i], nullptr);
            array.Append(pValues[i]);
        }
        EXPECT_EQ(probe.LiveBlocks(), 4);  // three objects and the buffer
    }
    // Only the buffer went with the array. The pointed-to objects still belong to the caller,
    // which deletes them below.
    EXPECT_EQ(probe.LiveBlocks(), 3);
    for (DWORD i = 0; i < 3; i++) {
        EXPECT_EQ(*pValues[i], 100 + i);
        delete pValues[i];
    }
    EXPECT_EQ(probe.LiveBlocks(), 0);
}

TEST(HasElementTest, FindsValuesByTheirBytes) {
    CGrowArray formats(FALSE, sizeof(D3DFORMAT));
    D3DFORMAT fmt = D3DFMT_UNKNOWN;
    EXPECT_FALSE(formats.HasElement(&fmt)) << "empty array";
    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A2R10G10B10}) formats.Append(&f);

    struct Case {
        D3DFORMAT probe;
        bool found;
    };
    // D3DFMT_UNKNOWN is zero, and only 3 of the 16 slots are in use, so a search running past
    // Size() could match a zeroed spare slot.
    for (Case c : {Case{D3DFMT_X8R8G8B8, true}, Case{D3DFMT_R5G6B5, true}, Case{D3DFMT_A2R10G10B10, true},
                   Case{D3DFMT_X1R5G5B5, false}, Case{D3DFMT_UNKNOWN, false}}) {
        D3DFORMAT separateCopy = c.probe;  // another address, same bytes
        EXPECT_EQ(formats.HasElement(&separateCopy), c.found) << "format " << c.probe;
    }
}

TEST(HasElementTest, ComparesEveryByteOfARecord) {
    CGrowArray conflicts(FALSE, sizeof(DSMSConflict));
    DSMSConflict stored = {D3DFMT_D24S8, D3DMULTISAMPLE_4_SAMPLES};
    conflicts.Append(&stored);

    struct Case {
        DSMSConflict probe;
        bool found;
    };
    // Each miss differs from the stored record in just one field, so comparing only the first or
    // only the second field would fail a case.
    for (Case c :
         {Case{{D3DFMT_D24S8, D3DMULTISAMPLE_4_SAMPLES}, true}, Case{{D3DFMT_D24S8, D3DMULTISAMPLE_2_SAMPLES}, false},
          Case{{D3DFMT_D16, D3DMULTISAMPLE_4_SAMPLES}, false}}) {
        EXPECT_EQ(conflicts.HasElement(&c.probe), c.found) << c.probe.dsFormat << "/" << c.probe.msType;
    }
}

TEST(HasElementTest, PointerModeComparesPointersNotWhatTheyPointTo) {
    // first and twin hold equal values at different addresses, which separates comparing pointers
    // from comparing contents.
    DWORD first = 5, twin = 5, other = 6;
    CGrowArray pointers(TRUE, 0);
    EXPECT_FALSE(pointers.HasElement(&first));
    pointers.Append(&first);
    pointers.Append(&other);
    EXPECT_TRUE(pointers.HasElement(&first));
    EXPECT_TRUE(pointers.HasElement(&other));
    EXPECT_FALSE(pointers.HasElement(&twin));
    EXPECT_FALSE(pointers.HasElement(NULL));
}

TEST(GrowArrayTest, MakeEmptyKeepsTheBufferForRefilling) {
    AllocationProbe probe;
    CGrowArray array(FALSE, sizeof(DWORD));
    for (DWORD i = 0; i < 17; i++) array.Append(&i);  // capacity 32
    void* pBuffer = array.ElementAt(0);
    int allocationsBefore = probe.Allocations();

    array.MakeEmpty();
    EXPECT_EQ(array.Size(), 0u);
    // The value 3 was stored before the array was emptied, and its bytes may still be in the kept
    // buffer. The search must stop at the current size.
    DWORD absent = 3;
    EXPECT_FALSE(array.HasElement(&absent));

    // Exactly 32 elements fit the kept capacity, so refilling needs no allocation and the buffer
    // address stays the same.
    for (DWORD i = 0; i < 32; i++) array.Append(&i);
    EXPECT_EQ(probe.Allocations(), allocationsBefore);
    EXPECT_EQ(array.ElementAt(0), pBuffer);

    // The 33rd element forces the next doubling, to 64 elements, and the first 32 must be carried
    // over.
    DWORD extra = 32;
    array.Append(&extra);
    EXPECT_EQ(probe.Allocations(), allocationsBefore + 1);
    EXPECT_EQ(probe.LastSize(), 64 * sizeof(DWORD));
    for (DWORD i = 0; i <= 32; i++) EXPECT_EQ(*(DWORD*)array.ElementAt(i), i);
}

TEST(GrowArrayTest, RemoveLastTakesBackOneElement) {
    CGrowArray array(FALSE, sizeof(DWORD));
    // Size is unsigned, so taking one from an empty array without a check would wrap to a huge
    // count.
    array.RemoveLast();
    EXPECT_EQ(array.Size(), 0u) << "nothing to take back";
    for (DWORD v : {10u, 20u, 30u}) array.Append(&v);
    array.RemoveLast();
    ASSERT_EQ(array.Size(), 2u);
    DWORD removed = 30, kept = 20;
    EXPECT_FALSE(array.HasElement(&removed));
    EXPECT_TRUE(array.HasElement(&kept));
}

struct FailureCase {
    const char* name;
    BOOL bStorePointers;
    UINT elementSize;
    // Must not exceed 40, the length of the values array in the test.
    UINT appendsBefore;  // successful appends before the one that fails
    // Counted from the FailAllocation call, not from the probe's creation: 1 fails the next
    // allocation even when the first buffer already exists.
    int failAllocation;  // 0: no allocation fails
    HRESULT expected;
};

class AppendFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AppendFailureTest, ReportsAStatusAndLeavesTheContentsAsTheyWere) {
    const FailureCase& c = GetParam();
    AllocationProbe probe;
    {
        CGrowArray array(c.bStorePointers, c.elementSize);
        // Each element needs its own slot because pointer mode stores the addresses, which are
        // compared again after the failure.
        DWORD values[40];
        for (UINT i = 0; i < c.appendsBefore; i++) {
            values[i] = 1000 + i;
            ASSERT_EQ(array.Append(&values[i]), S_OK);
        }
        // Armed only after the setup appends, so they succeed and the failure hits the append
        // under test.
        probe.FailAllocation(c.failAllocation);
        // Stored values start at 1000, so finding 7 could only mean that the failed append left
        // something behind.
        DWORD extra = 7;
        EXPECT_EQ(array.Append(&extra), c.expected);
        ASSERT_EQ(array.Size(), c.appendsBefore);
        EXPECT_FALSE(array.HasElement(&extra));
        for (UINT i = 0; i < c.appendsBefore; i++) {
            if (c.bStorePointers) {
                EXPECT_EQ(array.ElementAt(i), &values[i]);
            } else {
                EXPECT_EQ(*(DWORD*)array.ElementAt(i), 1000 + i);
            }
        }
        // The failure does not stick: the next append goes through.
        probe.FailAllocation(0);
        // The zero element size case is left out because its E_FAIL comes from how the array was
        // built, so a retry would fail again.
        if (c.expected == E_OUTOFMEMORY) {
            EXPECT_EQ(array.Append(&extra), S_OK);
        }
    }
    EXPECT_EQ(probe.LiveBlocks(), 0);
}

// The growth cases start with 16 or 32 elements, a full buffer, so the next append has to
// allocate.
INSTANTIATE_TEST_SUITE_P(Failures, AppendFailureTest,
                         ::testing::Values(FailureCase{"ZeroElementSize", FALSE, 0, 0, 0, E_FAIL},
                                           FailureCase{"FirstBufferValues", FALSE, 4, 0, 1, E_OUTOFMEMORY},
                                           FailureCase{"FirstBufferPointers", TRUE, 0, 0, 1, E_OUTOFMEMORY},
                                           FailureCase{"GrowthAtSeventeenValues", FALSE, 4, 16, 1, E_OUTOFMEMORY},
                                           FailureCase{"GrowthAtThirtyThreePointers", TRUE, 0, 32, 1, E_OUTOFMEMORY}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // use only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// Value mode has to read bytes through the pointer, so null is rejected and nothing is added.
// Pointer mode accepts null as an ordinary element.
TEST(GrowArrayTest, NullElementInValueModeIsABadArgument) {
    CGrowArray array(FALSE, sizeof(DWORD));
    EXPECT_EQ(array.Append(NULL), E_INVALIDARG);
    EXPECT_EQ(array.Size(), 0u);
    EXPECT_FALSE(array.HasElement(NULL));
}

}  // namespace
