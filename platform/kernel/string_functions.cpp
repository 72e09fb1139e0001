// The kernel's ANSI string helpers (lstrcpynA, lstrcmpiA, ...) and MulDiv.
// Null pointers are tolerated the way the platform tolerates them, so a bad
// argument gives a defined result instead of a crash.
#include <winbase.h>

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

unsigned char foldCase(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Byte-wise three-way comparison; null sorts before every string.
template <class Fold>
int compareStrings(LPCSTR a, LPCSTR b, Fold fold) {
    if (a == nullptr || b == nullptr) return (a == nullptr ? 0 : 1) - (b == nullptr ? 0 : 1);
    for (;; ++a, ++b) {
        const int ca = fold(static_cast<unsigned char>(*a));
        const int cb = fold(static_cast<unsigned char>(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

}  // namespace

LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength) {
    if (lpString1 == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (iMaxLength <= 0) return lpString1;
    int i = 0;
    if (lpString2 != nullptr)
        for (; i < iMaxLength - 1 && lpString2[i] != '\0'; ++i) lpString1[i] = lpString2[i];
    lpString1[i] = '\0';
    return lpString1;
}

LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2) {
    if (lpString1 == nullptr || lpString2 == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::memmove(lpString1, lpString2, std::strlen(lpString2) + 1);
    return lpString1;
}

LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2) {
    if (lpString1 == nullptr || lpString2 == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::memmove(lpString1 + std::strlen(lpString1), lpString2, std::strlen(lpString2) + 1);
    return lpString1;
}

int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2) {
    return compareStrings(lpString1, lpString2, [](unsigned char c) { return c; });
}

int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2) { return compareStrings(lpString1, lpString2, foldCase); }

int WINAPI lstrlenA(LPCSTR lpString) { return lpString == nullptr ? 0 : static_cast<int>(std::strlen(lpString)); }

int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0) return -1;
    // |INT_MIN * INT_MIN| is 2^62, so the product and the rounding both fit in 64 bits.
    const std::int64_t product = static_cast<std::int64_t>(nNumber) * nNumerator;
    const std::int64_t magnitude = product < 0 ? -product : product;
    const std::int64_t divisor = nDenominator < 0 ? -static_cast<std::int64_t>(nDenominator) : nDenominator;
    const std::int64_t rounded = (magnitude + divisor / 2) / divisor;  // half away from zero
    const std::int64_t result = ((product < 0) != (nDenominator < 0)) ? -rounded : rounded;
    if (result < INT_MIN || result > INT_MAX) return -1;
    return static_cast<int>(result);
}
