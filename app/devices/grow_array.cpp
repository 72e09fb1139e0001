// The growable array of the device enumeration. Its buffer is the only memory
// it owns; in pointer mode the objects pointed to belong to the list's owner.
#include "devices/grow_array.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <new>

CGrowArray::CGrowArray(BOOL bStorePointers, UINT elementSize)
    : bStorePointers(bStorePointers),
      pItems(NULL),
      // A pointer element is as wide as the target's pointers (8 bytes here,
      // 4 on a 32-bit build), whatever size the caller passed.
      elementSize(bStorePointers ? (UINT)sizeof(void*) : elementSize),
      count(0),
      capacity(0) {}

CGrowArray::~CGrowArray() {
    if (pItems != NULL) {
        delete[] pItems;
        pItems = NULL;
    }
}

HRESULT CGrowArray::Append(const void* pElement) {
    if (elementSize == 0) return E_FAIL;
    if (!bStorePointers && pElement == NULL) return E_INVALIDARG;

    if (pItems == NULL || capacity < count + 1) {
        // A doubling that no longer fits the counters is a buffer we cannot get.
        if (capacity > UINT_MAX / 2) return E_OUTOFMEMORY;
        UINT newCapacity = (capacity == 0) ? 16 : capacity * 2;
        if ((size_t)newCapacity > SIZE_MAX / elementSize) return E_OUTOFMEMORY;

        // The nothrow form: running out of memory is a status here, never an exception.
        BYTE* pNewItems = new (std::nothrow) BYTE[(size_t)newCapacity * elementSize];
        if (pNewItems == NULL) return E_OUTOFMEMORY;
        if (pItems != NULL) {
            memcpy(pNewItems, pItems, (size_t)count * elementSize);
            delete[] pItems;
        }
        pItems = pNewItems;
        capacity = newCapacity;
    }

    BYTE* pSlot = pItems + (size_t)count * elementSize;
    if (bStorePointers)
        memcpy(pSlot, &pElement, sizeof(pElement));
    else
        memcpy(pSlot, pElement, elementSize);
    count++;
    return S_OK;
}

void* CGrowArray::ElementAt(UINT index) {
    return const_cast<void*>(static_cast<const CGrowArray*>(this)->ElementAt(index));
}

const void* CGrowArray::ElementAt(UINT index) const {
    const BYTE* pSlot = pItems + (size_t)index * elementSize;
    if (!bStorePointers) return pSlot;
    const void* pStored;
    memcpy(&pStored, pSlot, sizeof(pStored));
    return pStored;
}

UINT CGrowArray::Size() const { return count; }

bool CGrowArray::HasElement(const void* pElement) const {
    if (!bStorePointers && pElement == NULL) return false;
    for (UINT index = 0; index < count; index++) {
        if (bStorePointers) {
            if (ElementAt(index) == pElement) return true;
        } else if (memcmp(pItems + (size_t)index * elementSize, pElement, elementSize) == 0) {
            return true;
        }
    }
    return false;
}

void CGrowArray::MakeEmpty() { count = 0; }

void CGrowArray::RemoveLast() {
    if (count > 0) count--;
}
