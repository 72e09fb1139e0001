// The growable array that holds every list of the device enumeration: elements
// of one fixed size, kept either as copies (value mode) or as bare pointer
// values (pointer mode), in one buffer that starts at 16 elements and doubles.
#pragma once

#include <windows.h>

class CGrowArray {
public:
    // In pointer mode elementSize is ignored: the element is a pointer value.
    CGrowArray(BOOL bStorePointers, UINT elementSize);
    ~CGrowArray();
    CGrowArray(const CGrowArray&) = delete;
    CGrowArray& operator=(const CGrowArray&) = delete;

    // S_OK; E_FAIL for an element size of 0; E_OUTOFMEMORY when the buffer
    // cannot grow; E_INVALIDARG for a null element in value mode. On failure
    // the contents are unchanged.
    HRESULT Append(const void* pElement);
    // The stored pointer (pointer mode) or the element's address in the buffer
    // (value mode, valid until an Append grows the buffer). index < Size().
    void* ElementAt(UINT index);
    const void* ElementAt(UINT index) const;
    UINT Size() const;
    // Pointer mode compares pointer values; value mode compares bytes.
    bool HasElement(const void* pElement) const;
    // Keeps the buffer, so refilling up to the old capacity allocates nothing.
    void MakeEmpty();
    // Takes back the last Append; lets a caller keep two parallel lists the
    // same length when the second of a pair of appends fails.
    void RemoveLast();

private:
    BOOL bStorePointers;
    BYTE* pItems;
    UINT elementSize;
    UINT count;
    UINT capacity;
};
