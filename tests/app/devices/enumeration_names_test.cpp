// The display names of device types, multisample types, vertex processing
// types, present intervals and formats: every known value, the short form of
// format names, and the text for values outside each table.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "devices/enumeration_names.h"

namespace {

// A format value and its full name. The short form is not stored; the tests derive it by skipping
// the prefix.
struct FormatCase {
    D3DFORMAT fmt;
    const char* name;
};

// Values written out, not taken from the header's names, so that a wrong
// value in either place shows.
const FormatCase kKnownFormats[] = {
    {(D3DFORMAT)0, "D3DFMT_UNKNOWN"},
    {(D3DFORMAT)20, "D3DFMT_R8G8B8"},
    {(D3DFORMAT)21, "D3DFMT_A8R8G8B8"},
    {(D3DFORMAT)22, "D3DFMT_X8R8G8B8"},
    {(D3DFORMAT)23, "D3DFMT_R5G6B5"},
    {(D3DFORMAT)24, "D3DFMT_X1R5G5B5"},
    {(D3DFORMAT)25, "D3DFMT_A1R5G5B5"},
    {(D3DFORMAT)26, "D3DFMT_A4R4G4B4"},
    {(D3DFORMAT)27, "D3DFMT_R3G3B2"},
    {(D3DFORMAT)28, "D3DFMT_A8"},
    {(D3DFORMAT)29, "D3DFMT_A8R3G3B2"},
    {(D3DFORMAT)30, "D3DFMT_X4R4G4B4"},
    {(D3DFORMAT)31, "D3DFMT_A2B10G10R10"},
    {(D3DFORMAT)32, "D3DFMT_A8B8G8R8"},
    {(D3DFORMAT)33, "D3DFMT_X8B8G8R8"},
    {(D3DFORMAT)34, "D3DFMT_G16R16"},
    {(D3DFORMAT)35, "D3DFMT_A2R10G10B10"},
    {(D3DFORMAT)36, "D3DFMT_A16B16G16R16"},
    {(D3DFORMAT)40, "D3DFMT_A8P8"},
    {(D3DFORMAT)41, "D3DFMT_P8"},
    {(D3DFORMAT)50, "D3DFMT_L8"},
    {(D3DFORMAT)51, "D3DFMT_A8L8"},
    {(D3DFORMAT)52, "D3DFMT_A4L4"},
    {(D3DFORMAT)60, "D3DFMT_V8U8"},
    {(D3DFORMAT)61, "D3DFMT_L6V5U5"},
    {(D3DFORMAT)62, "D3DFMT_X8L8V8U8"},
    {(D3DFORMAT)63, "D3DFMT_Q8W8V8U8"},
    {(D3DFORMAT)64, "D3DFMT_V16U16"},
    {(D3DFORMAT)67, "D3DFMT_A2W10V10U10"},
    {(D3DFORMAT)70, "D3DFMT_D16_LOCKABLE"},
    {(D3DFORMAT)71, "D3DFMT_D32"},
    {(D3DFORMAT)73, "D3DFMT_D15S1"},
    {(D3DFORMAT)75, "D3DFMT_D24S8"},
    {(D3DFORMAT)77, "D3DFMT_D24X8"},
    {(D3DFORMAT)79, "D3DFMT_D24X4S4"},
    {(D3DFORMAT)80, "D3DFMT_D16"},
    {(D3DFORMAT)81, "D3DFMT_L16"},
    {(D3DFORMAT)100, "D3DFMT_VERTEXDATA"},
    {(D3DFORMAT)101, "D3DFMT_INDEX16"},
    {(D3DFORMAT)102, "D3DFMT_INDEX32"},
    {(D3DFORMAT)110, "D3DFMT_Q16W16V16U16"},
    {(D3DFORMAT)111, "D3DFMT_R16F"},
    {(D3DFORMAT)112, "D3DFMT_G16R16F"},
    {(D3DFORMAT)113, "D3DFMT_A16B16G16R16F"},
    {(D3DFORMAT)114, "D3DFMT_R32F"},
    {(D3DFORMAT)115, "D3DFMT_G32R32F"},
    {(D3DFORMAT)116, "D3DFMT_A32B32G32R32F"},
    {(D3DFORMAT)117, "D3DFMT_CxV8U8"},
    {(D3DFORMAT)0x3154454D, "D3DFMT_MULTI2_ARGB8"},  // "MET1"
    {(D3DFORMAT)0x31545844, "D3DFMT_DXT1"},
    {(D3DFORMAT)0x32545844, "D3DFMT_DXT2"},
    {(D3DFORMAT)0x33545844, "D3DFMT_DXT3"},
    {(D3DFORMAT)0x34545844, "D3DFMT_DXT4"},
    {(D3DFORMAT)0x35545844, "D3DFMT_DXT5"},
    {(D3DFORMAT)0x32595559, "D3DFMT_YUY2"},
    {(D3DFORMAT)0x59565955, "D3DFMT_UYVY"},
};

TEST(FormatNameTest, EveryKnownFormatHasItsConstantName) {
    for (const FormatCase& c : kKnownFormats) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(FormatName(c.fmt, TRUE), c.name);
    }
}

// Sweeps 0 to 1023 and expects a table name or the unknown text, so 22 must give "D3DFMT_X8R8G8B8"
// and 37 "Unknown format". It catches a name that was added for a value missing from the table.
// The table's large hexadecimal values lie outside the sweep and are covered by the test above.
TEST(FormatNameTest, NoSmallValueBeyondTheKnownOnesHasAName) {
    for (DWORD value = 0; value < 1024; value++) {
        // Stays in force unless a table entry has this value.
        const char* expected = "Unknown format";
        for (const FormatCase& c : kKnownFormats) {
            if ((DWORD)c.fmt == value) expected = c.name;
        }
        EXPECT_STREQ(FormatName((D3DFORMAT)value, TRUE), expected) << value;
    }
}

TEST(FormatNameTest, WithoutThePrefixTheSameStringIsAdvancedPastIt) {
    for (const FormatCase& c : kKnownFormats) {
        SCOPED_TRACE(c.name);
        const char* pszFull = FormatName(c.fmt, TRUE);
        const char* pszShort = FormatName(c.fmt, FALSE);
        // The prefix "D3DFMT_" is 7 characters long.
        EXPECT_STREQ(pszShort, c.name + 7);
        // Compares addresses, not text: the short form must point into the same string as the full
        // one. A version that builds the short name in a buffer of its own would fail here.
        EXPECT_EQ(pszShort, pszFull + 7);
    }
    // Spelled-out results, so that the offset of 7 is not the only statement of what the short
    // form looks like.
    EXPECT_STREQ(FormatName(D3DFMT_X8R8G8B8, FALSE), "X8R8G8B8");
    EXPECT_STREQ(FormatName(D3DFMT_DXT1, FALSE), "DXT1");
    // Zero is a known format whose name happens to be UNKNOWN; it is not the "Unknown format" text
    // for values outside the table.
    EXPECT_STREQ(FormatName((D3DFORMAT)0, FALSE), "UNKNOWN");
}

TEST(FormatNameTest, ValuesOutsideTheTableAreUnknownWithOrWithoutPrefix) {
    // The enumeration's values end at D3DFMT_FORCE_DWORD, so 0x7FFFFFFE is the
    // largest unnamed one; a cast of a value with the top bit set would be undefined.
    const D3DFORMAT unknown[] = {
        D3DFMT_D32F_LOCKABLE, D3DFMT_D24FS8,         D3DFMT_R8G8_B8G8,   D3DFMT_G8R8_G8B8,
        (D3DFORMAT)1,         (D3DFORMAT)19,         (D3DFORMAT)37,      (D3DFORMAT)72,
        (D3DFORMAT)118,       (D3DFORMAT)0x36545844, D3DFMT_FORCE_DWORD, (D3DFORMAT)0x7FFFFFFE,
    };
    // The list mixes constants that Direct3D defines but the table leaves out, such as
    // D3DFMT_D24FS8, with gaps between and just past known values: 37 follows 36, and 118 follows
    // 117.
    for (D3DFORMAT fmt : unknown) {
        SCOPED_TRACE((unsigned)fmt);
        EXPECT_STREQ(FormatName(fmt, TRUE), "Unknown format");
        // The text must not be advanced when the prefix is unwanted. Skipping 7 characters here
        // would leave " format".
        EXPECT_STREQ(FormatName(fmt, FALSE), "Unknown format");
    }
}

TEST(DevTypeNameTest, NamesTheThreeDeviceTypes) {
    const struct {
        // Plain numbers, so that the test does not lean on the constants whose names it checks. 0
        // and 4 are the neighbours just outside the range.
        DWORD value;
        const char* name;
    } cases[] = {
        {1, "D3DDEVTYPE_HAL"},  {2, "D3DDEVTYPE_REF"},  {3, "D3DDEVTYPE_SW"},
        {0, "Unknown devType"}, {4, "Unknown devType"}, {0x7fffffff, "Unknown devType"},
    };
    for (const auto& c : cases) EXPECT_STREQ(DevTypeName((D3DDEVTYPE)c.value), c.name) << c.value;
}

TEST(MultisampleTypeNameTest, NamesNoneNonmaskableAndEverySampleCount) {
    EXPECT_STREQ(MultisampleTypeName((D3DMULTISAMPLE_TYPE)0), "D3DMULTISAMPLE_NONE");
    EXPECT_STREQ(MultisampleTypeName((D3DMULTISAMPLE_TYPE)1), "D3DMULTISAMPLE_NONMASKABLE");
    for (int n = 2; n <= 16; n++) {
        // For n = 2 this gives "D3DMULTISAMPLE_2_SAMPLES". The comparison with a std::string goes
        // by content, so it does not matter where the returned text is stored.
        std::string expected = "D3DMULTISAMPLE_" + std::to_string(n) + "_SAMPLES";
        EXPECT_EQ(MultisampleTypeName((D3DMULTISAMPLE_TYPE)n), expected);
    }
    // 17 is the first value past the last sample count.
    for (DWORD value : {17u, 32u, 0x7fffffffu})
        EXPECT_STREQ(MultisampleTypeName((D3DMULTISAMPLE_TYPE)value), "Unknown Multisample Type") << value;
}

TEST(VertexProcessingTypeNameTest, NamesTheFourTypes) {
    const struct {
        // Signed, so that the value just below the first type can be tried as well as the one just
        // above the last.
        int value;
        const char* name;
    } cases[] = {
        {0, "SOFTWARE_VP"},
        {1, "MIXED_VP"},
        {2, "HARDWARE_VP"},
        {3, "PURE_HARDWARE_VP"},
        {4, "Unknown VertexProcessingType"},
        {-1, "Unknown VertexProcessingType"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(VertexProcessingTypeName((VertexProcessingType)c.value), c.name) << c.value;
}

// The named intervals are single bits, plus zero for the default. A combination is not a name: 3
// is ONE and TWO together, while THREE is the value 4. Likewise 0x80000001 is IMMEDIATE with ONE,
// and 16 is the next bit after FOUR.
TEST(PresentIntervalNameTest, NamesSingleIntervalValuesOnly) {
    const struct {
        // Unsigned, because 0x80000000 does not fit a signed int.
        UINT value;
        const char* name;
    } cases[] = {
        {0, "D3DPRESENT_INTERVAL_DEFAULT"}, {1, "D3DPRESENT_INTERVAL_ONE"},
        {2, "D3DPRESENT_INTERVAL_TWO"},     {4, "D3DPRESENT_INTERVAL_THREE"},
        {8, "D3DPRESENT_INTERVAL_FOUR"},    {0x80000000u, "D3DPRESENT_INTERVAL_IMMEDIATE"},
        {3, "Unknown PresentInterval"},     {5, "Unknown PresentInterval"},
        {16, "Unknown PresentInterval"},    {0x80000001u, "Unknown PresentInterval"},
    };
    for (const auto& c : cases) EXPECT_STREQ(PresentIntervalName(c.value), c.name) << c.value;
}

}  // namespace
