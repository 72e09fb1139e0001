// The name tables of the Direct3D values shown to the user, one per kind of
// value, each walked by the same lookup. A value missing from its table gets
// the kind's "Unknown" text.
#include "devices/enumeration_names.h"

#include <string.h>

namespace {

// Turns Direct3D values into display strings by scanning constant tables. Each public function
// widens its value to DWORD and hands LookUpName its own table and fallback text; FormatName alone
// then works on the result, skipping the prefix on request. No state is kept and nothing is
// allocated, so calls may come in any order and callers must not free what they get.
struct ValueName {
    // DWORD lets enum values and plain UINT flags share one entry type, including
    // D3DPRESENT_INTERVAL_IMMEDIATE (0x80000000), which uses the top bit.
    DWORD dwValue;
    const char* pszName;
};

// The # operator takes its argument unexpanded, so D3DPRESENT_INTERVAL_ONE, itself a macro, gives
// its name as text and not its number. Passing the value through another macro first would lose
// that.
#define VALUE_NAME(value) \
    { (DWORD)(value), #value }

const ValueName kDevTypeNames[] = {
    VALUE_NAME(D3DDEVTYPE_HAL),
    VALUE_NAME(D3DDEVTYPE_REF),
    VALUE_NAME(D3DDEVTYPE_SW),
};

const ValueName kMultisampleTypeNames[] = {
    VALUE_NAME(D3DMULTISAMPLE_NONE),       VALUE_NAME(D3DMULTISAMPLE_NONMASKABLE),
    VALUE_NAME(D3DMULTISAMPLE_2_SAMPLES),  VALUE_NAME(D3DMULTISAMPLE_3_SAMPLES),
    VALUE_NAME(D3DMULTISAMPLE_4_SAMPLES),  VALUE_NAME(D3DMULTISAMPLE_5_SAMPLES),
    VALUE_NAME(D3DMULTISAMPLE_6_SAMPLES),  VALUE_NAME(D3DMULTISAMPLE_7_SAMPLES),
    VALUE_NAME(D3DMULTISAMPLE_8_SAMPLES),  VALUE_NAME(D3DMULTISAMPLE_9_SAMPLES),
    VALUE_NAME(D3DMULTISAMPLE_10_SAMPLES), VALUE_NAME(D3DMULTISAMPLE_11_SAMPLES),
    VALUE_NAME(D3DMULTISAMPLE_12_SAMPLES), VALUE_NAME(D3DMULTISAMPLE_13_SAMPLES),
    VALUE_NAME(D3DMULTISAMPLE_14_SAMPLES), VALUE_NAME(D3DMULTISAMPLE_15_SAMPLES),
    VALUE_NAME(D3DMULTISAMPLE_16_SAMPLES),
};

// The enumerator identifiers themselves are the displayed text, so renaming one in the enum also
// changes what the user reads.
const ValueName kVertexProcessingTypeNames[] = {
    VALUE_NAME(SOFTWARE_VP),
    VALUE_NAME(MIXED_VP),
    VALUE_NAME(HARDWARE_VP),
    VALUE_NAME(PURE_HARDWARE_VP),
};

// Values are matched whole, not bit by bit: a mask such as ONE | TWO (3) equals no entry and gets
// the fallback.
const ValueName kPresentIntervalNames[] = {
    VALUE_NAME(D3DPRESENT_INTERVAL_DEFAULT), VALUE_NAME(D3DPRESENT_INTERVAL_ONE),
    VALUE_NAME(D3DPRESENT_INTERVAL_TWO),     VALUE_NAME(D3DPRESENT_INTERVAL_THREE),
    VALUE_NAME(D3DPRESENT_INTERVAL_FOUR),    VALUE_NAME(D3DPRESENT_INTERVAL_IMMEDIATE),
};

// The formats a user can meet in the enumeration's lists. Formats the platform
// knows beyond these (D3DFMT_D32F_LOCKABLE, D3DFMT_D24FS8, the packed
// R8G8_B8G8 and G8R8_G8B8) are deliberately left out and read as unknown.
const ValueName kFormatNames[] = {
    VALUE_NAME(D3DFMT_UNKNOWN),
    VALUE_NAME(D3DFMT_R8G8B8),
    VALUE_NAME(D3DFMT_A8R8G8B8),
    VALUE_NAME(D3DFMT_X8R8G8B8),
    VALUE_NAME(D3DFMT_R5G6B5),
    VALUE_NAME(D3DFMT_X1R5G5B5),
    VALUE_NAME(D3DFMT_A1R5G5B5),
    VALUE_NAME(D3DFMT_A4R4G4B4),
    VALUE_NAME(D3DFMT_R3G3B2),
    VALUE_NAME(D3DFMT_A8),
    VALUE_NAME(D3DFMT_A8R3G3B2),
    VALUE_NAME(D3DFMT_X4R4G4B4),
    VALUE_NAME(D3DFMT_A2B10G10R10),
    VALUE_NAME(D3DFMT_A8B8G8R8),
    VALUE_NAME(D3DFMT_X8B8G8R8),
    VALUE_NAME(D3DFMT_G16R16),
    VALUE_NAME(D3DFMT_A2R10G10B10),
    VALUE_NAME(D3DFMT_A16B16G16R16),
    VALUE_NAME(D3DFMT_A8P8),
    VALUE_NAME(D3DFMT_P8),
    VALUE_NAME(D3DFMT_L8),
    VALUE_NAME(D3DFMT_A8L8),
    VALUE_NAME(D3DFMT_A4L4),
    VALUE_NAME(D3DFMT_V8U8),
    VALUE_NAME(D3DFMT_L6V5U5),
    VALUE_NAME(D3DFMT_X8L8V8U8),
    VALUE_NAME(D3DFMT_Q8W8V8U8),
    VALUE_NAME(D3DFMT_V16U16),
    VALUE_NAME(D3DFMT_A2W10V10U10),
    VALUE_NAME(D3DFMT_D16_LOCKABLE),
    VALUE_NAME(D3DFMT_D32),
    VALUE_NAME(D3DFMT_D15S1),
    VALUE_NAME(D3DFMT_D24S8),
    VALUE_NAME(D3DFMT_D24X8),
    VALUE_NAME(D3DFMT_D24X4S4),
    VALUE_NAME(D3DFMT_D16),
    VALUE_NAME(D3DFMT_L16),
    VALUE_NAME(D3DFMT_VERTEXDATA),
    VALUE_NAME(D3DFMT_INDEX16),
    VALUE_NAME(D3DFMT_INDEX32),
    VALUE_NAME(D3DFMT_Q16W16V16U16),
    VALUE_NAME(D3DFMT_R16F),
    VALUE_NAME(D3DFMT_G16R16F),
    VALUE_NAME(D3DFMT_A16B16G16R16F),
    VALUE_NAME(D3DFMT_R32F),
    VALUE_NAME(D3DFMT_G32R32F),
    VALUE_NAME(D3DFMT_A32B32G32R32F),
    VALUE_NAME(D3DFMT_CxV8U8),
    VALUE_NAME(D3DFMT_MULTI2_ARGB8),
    VALUE_NAME(D3DFMT_DXT1),
    VALUE_NAME(D3DFMT_DXT2),
    VALUE_NAME(D3DFMT_DXT3),
    VALUE_NAME(D3DFMT_DXT4),
    VALUE_NAME(D3DFMT_DXT5),
    VALUE_NAME(D3DFMT_YUY2),
    VALUE_NAME(D3DFMT_UYVY),
};

#undef VALUE_NAME

const char* const kFormatPrefix = "D3DFMT_";
// Must equal the character count of kFormatPrefix; change both together.
const size_t kFormatPrefixLength = 7;

// N is deduced from the array reference, so a table can grow without a count to update. Passing a
// pointer instead of an array would not compile.
template <size_t N>
const char* LookUpName(const ValueName (&table)[N], DWORD dwValue, const char* pszUnknown) {
    for (const ValueName& entry : table) {
        // Entry order matters only for duplicates, where the first match wins.
        if (entry.dwValue == dwValue) return entry.pszName;
    }
    return pszUnknown;
}

}  // namespace

const char* DevTypeName(D3DDEVTYPE devType) { return LookUpName(kDevTypeNames, (DWORD)devType, "Unknown devType"); }

const char* MultisampleTypeName(D3DMULTISAMPLE_TYPE msType) {
    return LookUpName(kMultisampleTypeNames, (DWORD)msType, "Unknown Multisample Type");
}

const char* VertexProcessingTypeName(VertexProcessingType vpt) {
    return LookUpName(kVertexProcessingTypeNames, (DWORD)vpt, "Unknown VertexProcessingType");
}

const char* PresentIntervalName(UINT pi) {
    return LookUpName(kPresentIntervalNames, (DWORD)pi, "Unknown PresentInterval");
}

// D3DFMT_A8R8G8B8 gives "A8R8G8B8" without the prefix. D3DFMT_UNKNOWN has its own entry and gives
// "UNKNOWN", while a value not in the table gives "Unknown format" in either form.
const char* FormatName(D3DFORMAT fmt, bool bWithPrefix) {
    const char* pszName = LookUpName(kFormatNames, (DWORD)fmt, "Unknown format");
    if (bWithPrefix) return pszName;
    // The test protects the fallback text, which has no prefix: skipping 7 characters there would
    // leave " format". Table names start with the prefix, so the skip lands just past it.
    if (strstr(pszName, kFormatPrefix) != NULL) return pszName + kFormatPrefixLength;
    return pszName;
}
