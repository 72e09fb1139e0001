// The program's own resource script, app/resource.rc, compiled as the build
// compiles it: the icon, accelerator table, menu and settings dialog the
// program loads, with the exact ids, flags, texts, positions and styles.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "compiled_layouts.h"
#include "memory_files.h"

namespace resource_compiler::testing {
namespace {

// Compiles the program's real script from the source tree once and compares the decoded result
// with tables written out by hand. The tests share that one compile through program(), and
// resource() picks an entry from it by type and id. Readers from compiled_layouts.h turn the raw
// bytes into structures, except for the icon images, whose bytes are checked directly. Each test
// first asserts that the compile succeeded, so a broken script shows its diagnostic instead of a
// failed lookup. A deliberate change to the script's ids, texts or layout has to be repeated in
// these tables.
const std::string kScript = std::string(COVERMAP_SOURCE_DIR) + "/app/resource.rc";

// The platform's values, spelled out here so the test does not share them with the compiler.
constexpr std::uint16_t kVirtKey = 0x01, kNoInvert = 0x02, kAlt = 0x10, kLast = 0x80;
// Virtual-key codes, not characters: F2 is 0x71, which as a character would be a lower-case q.
constexpr std::uint16_t kEscape = 0x1B, kF2 = 0x71, kReturn = 0x0D;
// Menu item flags. They reuse numbers from the accelerator flags above (0x10, 0x80) but belong to
// another field, so the two sets must not be mixed.
constexpr std::uint16_t kPopup = 0x10, kEnd = 0x80;
// Window styles, which occupy the high 16 bits; the dialog and control styles further down use the
// low 16, so both can be or-ed into one value.
constexpr std::uint32_t kChild = 0x40000000, kVisible = 0x10000000, kTabStop = 0x00010000, kGroup = 0x00020000;
constexpr std::uint32_t kVScroll = 0x00200000, kPopupStyle = 0x80000000, kCaption = 0x00C00000, kSysMenu = 0x00080000;
constexpr std::uint32_t kSetFont = 0x40, kModalFrame = 0x80, kCenter = 0x800;
// Button kinds are numbers in the low bits, not independent flags: 0x9 is one kind, not 0x8 added
// to 0x1. A style may contain just one of them.
constexpr std::uint32_t kGroupBox = 0x7, kDefPushButton = 0x1, kPushButton = 0x0, kAutoRadio = 0x9;
// kLeftText is 0 and adds nothing to a style; it is named so that the label style below reads in
// full.
constexpr std::uint32_t kDropDownList = 0x3, kCenterImage = 0x200, kLeftText = 0x0;
// Dialog templates can name the predefined window classes by these numbers instead of by text.
constexpr std::uint16_t kButtonAtom = 0x80, kStaticAtom = 0x82, kComboAtom = 0x85;
constexpr std::uint32_t kStaticId = 0xFFFFFFFF;  // -1 in a DIALOGEX's 32-bit id

// The static local is compiled on the first call and kept until the process exits, so references
// into it stay valid in all tests. Nothing may modify it, since the tests share it.
const CompileResult& program() {
    static const CompileResult result = compileScript(kScript);
    return result;
}

// name.id is optional, and an empty one never equals a number, so a resource named by text is
// passed over.
const CompiledResource& resource(ResourceType type, std::uint16_t id) {
    for (const CompiledResource& r : program().resources)
        if (r.type == type && r.name.id == id) return r;
    // Throwing makes the calling test fail here rather than go on with a reference to nothing.
    throw std::runtime_error("no such resource in the program's script");
}

TEST(ProgramScript, CompilesIntoTheResourcesTheProgramLoads) {
    ASSERT_FALSE(program().error) << program().error->text();
    std::set<std::pair<ResourceType, std::uint16_t>> found;
    for (const CompiledResource& r : program().resources) {
        // Checked before the id is dereferenced below; a text name would leave it empty.
        ASSERT_TRUE(r.name.id) << "string name " << r.name.name;
        // A set drops repeats silently, so a duplicate has to be caught at the insertion; the
        // comparison at the end would not see it.
        EXPECT_TRUE(found.insert({r.type, *r.name.id}).second) << "registered twice";
    }
    // One icon accounts for three entries: the group 101, which is the directory, and images 1 and
    // 2, which it refers to. Comparing whole sets makes an extra resource fail just as a missing
    // one does, whatever their order.
    const std::set<std::pair<ResourceType, std::uint16_t>> expected = {
        {ResourceType::GroupIcon, 101},   {ResourceType::Icon, 1},   {ResourceType::Icon, 2},
        {ResourceType::Accelerator, 113}, {ResourceType::Menu, 141}, {ResourceType::Dialog, 144},
    };
    EXPECT_EQ(found, expected);
}

TEST(ProgramScript, AcceleratorsAreEscF2AltEnterAndAltX) {
    ASSERT_FALSE(program().error) << program().error->text();
    // Order counts as well as content, because only the final entry carries kLast: its flags are
    // 0x01 | 0x02 | 0x10 | 0x80 = 0x93. Esc and Alt+X share the command 40006.
    const std::vector<Accel> expected = {
        {kVirtKey | kNoInvert, kEscape, 40006},
        {kVirtKey | kNoInvert, kF2, 40002},
        {kVirtKey | kNoInvert | kAlt, kReturn, 40003},
        {kVirtKey | kNoInvert | kAlt | kLast, 'X', 40006},
    };
    EXPECT_EQ(readAccelerators(resource(ResourceType::Accelerator, 113).data), expected);
}

TEST(ProgramScript, MenuIsFileWithConfigSeparatorAndExit) {
    ASSERT_FALSE(program().error) << program().error->text();
    const std::vector<MenuEntry> menu = readMenu(resource(ResourceType::Menu, 141).data);
    // Must hold before menu[0] is read; an empty menu would be indexed out of range.
    ASSERT_EQ(menu.size(), 1u);
    // The only top-level entry is also the last one, hence 0x10 | 0x80 = 0x90.
    EXPECT_EQ(menu[0].flags, kPopup | kEnd);
    EXPECT_EQ(menu[0].text, wide("&File"));
    ASSERT_EQ(menu[0].items.size(), 3u);
    struct Item {
        std::uint16_t flags;
        std::uint16_t id;
        const char* text;
    };
    // The separator is the entry with no flags, id 0 and empty text. The end flag sits on the last
    // item of this popup, separately from the one on the popup itself.
    const Item expected[] = {{0, 40002, "Config &display...\tF2"}, {0, 0, ""}, {kEnd, 40006, "E&xit\tESC"}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(menu[0].items[i].flags, expected[i].flags) << i;
        EXPECT_EQ(menu[0].items[i].id, expected[i].id) << i;
        EXPECT_EQ(menu[0].items[i].text, wide(expected[i].text)) << i;
        EXPECT_TRUE(menu[0].items[i].items.empty()) << i;
    }
}

TEST(ProgramScript, SettingsDialogHeader) {
    ASSERT_FALSE(program().error) << program().error->text();
    const DialogTemplate dialog = readDialog(resource(ResourceType::Dialog, 144).data);
    EXPECT_TRUE(dialog.extended);
    // The whole value is compared, 0x80C808C0, so a style bit added by default would fail too.
    // kSetFont has to be there because the template carries the font size and face checked below.
    EXPECT_EQ(dialog.style, kPopupStyle | kCaption | kSysMenu | kModalFrame | kCenter | kSetFont);
    EXPECT_EQ(dialog.exStyle, 0u);
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);
    EXPECT_EQ(dialog.cx, 289);
    EXPECT_EQ(dialog.cy, 302);
    EXPECT_EQ(dialog.caption, wide("Direct3D Settings"));
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.face, wide("Shell Dlg"));
    // Empty names: the dialog has no menu and no window class of its own.
    EXPECT_EQ(dialog.menu, NameField(WideText()));
    EXPECT_EQ(dialog.windowClass, NameField(WideText()));
    EXPECT_EQ(dialog.items.size(), 29u);
}

TEST(ProgramScript, SettingsDialogControlsInTabOrder) {
    ASSERT_FALSE(program().error) << program().error->text();
    const DialogTemplate dialog = readDialog(resource(ResourceType::Dialog, 144).data);
    const std::uint32_t base = kChild | kVisible;
    // Labels start a group and are no tab stops, so the keyboard passes over them to the control
    // that follows.
    const std::uint32_t label = base | kGroup | kLeftText;
    const std::uint32_t centredLabel = label | kCenterImage;
    const std::uint32_t combo = base | kDropDownList | kVScroll | kTabStop;
    const std::uint32_t groupBox = base | kGroupBox;
    // One row of the table below; the member order must match the initialisers.
    struct Control {
        std::uint32_t id;
        std::uint16_t atom;
        const char* text;
        std::int16_t x, y, cx, cy;
        std::uint32_t style;
    };
    // The order is part of the behaviour: a label's & letter moves the focus to the next control
    // that can take it, so a label has to stand directly before its combo box. Of the two radio
    // buttons only 1016 has kGroup; 1018 belongs to its group, which the next label's kGroup ends.
    const Control expected[] = {
        {kStaticId, kButtonAtom, "Adapter and device", 5, 5, 276, 47, groupBox},
        {kStaticId, kStaticAtom, "Display &Adapter:", 16, 17, 98, 10, centredLabel},
        {1002, kComboAtom, "", 124, 15, 149, 100, combo},
        {kStaticId, kStaticAtom, "Render &Device:", 16, 34, 98, 10, centredLabel},
        {1000, kComboAtom, "", 124, 32, 149, 100, combo},
        {kStaticId, kButtonAtom, "Display mode settings", 5, 56, 276, 98, groupBox},
        {1016, kButtonAtom, "&Windowed", 16, 68, 98, 15, base | kAutoRadio | kTabStop | kGroup},
        {1018, kButtonAtom, "&Fullscreen", 16, 83, 98, 15, base | kAutoRadio | kTabStop},
        {kStaticId, kStaticAtom, "Adapter F&ormat:", 16, 103, 98, 8, label},
        {1003, kComboAtom, "", 124, 101, 149, 204, combo | kGroup},
        {kStaticId, kStaticAtom, "&Resolution:", 16, 120, 98, 8, label},
        {1004, kComboAtom, "", 124, 118, 149, 204, combo | kGroup},
        {kStaticId, kStaticAtom, "R&efresh Rate:", 16, 137, 98, 8, label},
        {1006, kComboAtom, "", 124, 135, 149, 204, combo | kGroup},
        {kStaticId, kButtonAtom, "Device settings", 7, 158, 274, 118, groupBox},
        {kStaticId, kStaticAtom, "&Back Buffer Format:", 16, 173, 98, 8, label},
        {1007, kComboAtom, "", 124, 170, 149, 100, combo},
        {kStaticId, kStaticAtom, "De&pth/Stencil Buffer Format:", 16, 190, 98, 8, label},
        {1008, kComboAtom, "", 124, 187, 149, 100, combo},
        {kStaticId, kStaticAtom, "&Multisample Type:", 16, 207, 98, 10, centredLabel},
        {1005, kComboAtom, "", 124, 204, 149, 100, combo},
        {kStaticId, kStaticAtom, "Multisample &Quality:", 16, 224, 98, 8, label},
        {1011, kComboAtom, "", 124, 221, 149, 100, combo},
        {kStaticId, kStaticAtom, "&Vertex Processing:", 16, 241, 98, 8, label},
        {1009, kComboAtom, "", 124, 238, 149, 100, combo},
        {kStaticId, kStaticAtom, "Present &Interval:", 16, 258, 98, 8, label},
        {1010, kComboAtom, "", 124, 255, 149, 100, combo},
        {1, kButtonAtom, "OK", 86, 286, 50, 14, base | kDefPushButton | kTabStop},
        {2, kButtonAtom, "Cancel", 152, 286, 50, 14, base | kPushButton | kTabStop},
    };
    // The loop indexes both lists with one counter, so the lengths must agree first.
    ASSERT_EQ(dialog.items.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const DialogItem& item = dialog.items[i];
        const Control& want = expected[i];
        EXPECT_EQ(item.id, want.id) << "control " << i;
        EXPECT_EQ(item.windowClass, NameField(want.atom)) << "control " << i;
        EXPECT_EQ(item.text, NameField(wide(want.text))) << "control " << i;
        EXPECT_EQ(item.x, want.x) << "control " << i;
        EXPECT_EQ(item.y, want.y) << "control " << i;
        EXPECT_EQ(item.cx, want.cx) << "control " << i;
        EXPECT_EQ(item.cy, want.cy) << "control " << i;
        EXPECT_EQ(item.style, want.style) << "control " << i << std::hex << " style " << item.style;
        EXPECT_EQ(item.exStyle, 0u) << "control " << i;
        // The platform expects the items of a dialog template to start on 4-byte boundaries.
        EXPECT_EQ(item.offset % 4, 0u) << "control " << i;
    }
}

// The icon's two images: a 32 x 32 and a 16 x 16 32-bit bitmap, each with
// transparent rounded corners around an opaque picture.
TEST(ProgramScript, IconHoldsA32And16PixelImage) {
    ASSERT_FALSE(program().error) << program().error->text();
    const std::vector<IconDirectoryEntry> directory = readIconDirectory(resource(ResourceType::GroupIcon, 101).data);
    ASSERT_EQ(directory.size(), 2u);
    // The directory's order, larger image first.
    const int sizes[] = {32, 16};
    for (std::size_t i = 0; i < 2; ++i) {
        const IconDirectoryEntry& entry = directory[i];
        const int size = sizes[i];
        EXPECT_EQ(entry.width, size);
        EXPECT_EQ(entry.height, size);
        EXPECT_EQ(entry.planes, 1);
        EXPECT_EQ(entry.bitCount, 32);
        // The directory entry's id leads to the image, so a wrong id throws in resource() or
        // brings up an image of the wrong size.
        const std::vector<std::uint8_t>& image = resource(ResourceType::Icon, entry.id).data;
        ASSERT_EQ(image.size(), entry.bytes);
        // BITMAPINFOHEADER, BGRA rows bottom-up, then the AND mask.
        const std::size_t pixelBytes = static_cast<std::size_t>(size) * size * 4;
        const std::size_t maskBytes = static_cast<std::size_t>(size) * 4;  // 32-bit padded rows of 1 bit per pixel
        // For 32 pixels 40 + 4096 + 128 = 4264 bytes, for 16 pixels 40 + 1024 + 64 = 1128. The
        // reads below rely on this length.
        ASSERT_EQ(image.size(), 40 + pixelBytes + maskBytes);
        // Puts a little-endian value together from single bytes, so neither alignment nor the
        // host's byte order matters.
        auto dword = [&](std::size_t at) {
            return static_cast<std::uint32_t>(image[at] | image[at + 1] << 8 | image[at + 2] << 16 |
                                              image[at + 3] << 24);
        };
        EXPECT_EQ(dword(0), 40u);
        EXPECT_EQ(dword(4), static_cast<std::uint32_t>(size));
        // The header's height is doubled because it covers the colour rows and the mask rows.
        EXPECT_EQ(dword(8), static_cast<std::uint32_t>(2 * size));
        // Skips the 40-byte header and takes the fourth byte of a pixel. y counts rows as stored,
        // so 0 is the bottom row: for size 16, (15, 0) is byte 40 + 60 + 3 = 103.
        auto alpha = [&](int x, int y) { return image[40 + (static_cast<std::size_t>(y) * size + x) * 4 + 3]; };
        for (auto [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}})
            EXPECT_EQ(alpha(x, y), 0) << size << " corner " << x << "," << y;
        EXPECT_EQ(alpha(size / 2, size / 2), 255) << size;
        // Near the bottom edge but halfway along it: row 4 of 32 or row 2 of 16. The picture must
        // be opaque there, so only the corners are cut away.
        EXPECT_EQ(alpha(size / 2, size / 8), 255) << size;
    }
}

}  // namespace
}  // namespace resource_compiler::testing
