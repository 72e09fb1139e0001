// Watches the program's own heap use. The program allocates only through the
// nothrow forms of new (failure is a status there), so this test binary
// replaces the global operator new and delete: while an AllocationProbe is
// alive, nothrow allocations are counted, can be made to fail on demand, and
// are tracked until deleted. Everything else in the binary is untouched.
#pragma once

#include <cstddef>

class AllocationProbe {
public:
    AllocationProbe();  // one probe at a time; counts from zero
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    // The nth nothrow allocation from now (1 = the next) returns null; 0 disarms.
    void FailAllocation(int n);
    // Nothrow allocations asked for since construction, the failed one included.
    int Allocations() const;
    // Bytes asked for by the latest nothrow allocation.
    std::size_t LastSize() const;
    // Nothrow blocks allocated since construction and not deleted yet.
    int LiveBlocks() const;
};
