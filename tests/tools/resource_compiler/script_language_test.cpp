// The script language the compiler accepts, statement by statement: the
// preprocessor, number and style expressions, strings, accelerator forms,
// menu options and nesting, DIALOG and DIALOGEX templates with their control
// defaults, names, icons, and the generated registration source.
#include <gtest/gtest.h>

#include "compiled_layouts.h"
#include "memory_files.h"

namespace resource_compiler::testing {
namespace {

// A one-item menu whose id shows what the script's preprocessing made of `id`.
std::uint16_t menuIdOf(const MemoryFiles& files) {
    // This compiles the files itself, so a test that checks the error first compiles the same
    // script twice. Reading the menu goes through the compiled bytes, not through the parser's own
    // data.
    const std::vector<MenuEntry> menu = readMenu(only(files.compile(), ResourceType::Menu).data);
    // A function that returns a value cannot use the ASSERT macros, which return void, so a wrong
    // item count is reported by throwing.
    if (menu.size() != 1) throw std::runtime_error("expected one menu item");
    return menu[0].id;
}

// Both parts go in verbatim. The line break after `before` ends a directive such as #define ID_A
// 40, which would otherwise take the MENU statement into its own text, and `id` may be a number, a
// macro name or a whole expression.
std::string oneItemMenu(std::string_view before, std::string_view id) {
    return std::string(before) + "\n1 MENU\nBEGIN\n    MENUITEM \"x\", " + std::string(id) + "\nEND\n";
}

TEST(ScriptPreprocessor, DirectivesAndMacros) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;  // main.rc's text is built from "before" and "id"
        std::string before;
        std::string id;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {"plain number", {}, "", "7", 7},
        {"#define", {}, "#define ID_A 40", "ID_A", 40},
        {"macro naming a later macro", {}, "#define A B\n#define B 9", "A", 9},
        {"#undef then #define again", {}, "#define A 5\n#undef A\n#define A 6", "A", 6},
        {"#ifdef taken", {}, "#define ON\n#ifdef ON\n#define A 1\n#else\n#define A 2\n#endif", "A", 1},
        {"#ifdef not taken", {}, "#ifdef OFF\n#define A 1\n#else\n#define A 2\n#endif", "A", 2},
        {"#ifndef", {}, "#ifndef OFF\n#define A 3\n#endif", "A", 3},
        {"nested, inner skipped with the outer",
         {},
         "#ifdef OFF\n#ifndef OFF\n#define A 1\n#endif\n#else\n#define A 4\n#endif",
         "A",
         4},
        {"anything in a skipped branch",
         {},
         "#ifdef OFF\n don't \"open\n#if whatever\n#elif more\n#endif\n#endif\n#define A 8",
         "A",
         8},
        {"comments", {}, "/* a\n block */ #define A 12 // trailing\n// #define A 13", "A", 12},
        {"continued #define", {}, "#define A (1 | \\\n 2)", "A", 3},
        {"#include relative to the script", {{"ids.h", "#define A 21\n"}}, "#include \"ids.h\"", "A", 21},
        {"#include relative to the including header",
         {{"sub/ids.h", "#include \"more.h\"\n"}, {"sub/more.h", "#define A 22\n"}},
         "#include \"sub\\ids.h\"",
         "A",
         22},
        {"#pragma once",
         {{"ids.h", "#pragma once\n#define A 23\n1 ICON \"i.ico\"\n"}, {"i.ico", tinyIcon(16, 32)}},
         "#include \"ids.h\"\n#include \"ids.h\"",
         "A",
         23},
        {"RC_INVOKED is defined", {}, "#ifdef RC_INVOKED\n#define A 24\n#endif", "A", 24},
        {"system header constants", {}, "#include <windows.h>", "VK_F12", 0x7B},
        {"#pragma code_page", {}, "#pragma code_page(1252)\n#define A 25", "A", 25},
    };
    for (const Case& c : cases) {
        // Each case starts from its own copy of the extra files, so no header from an earlier case
        // can satisfy an #include.
        MemoryFiles files{c.files};
        files.files["main.rc"] = oneItemMenu(c.before, c.id);
        const CompileResult result = files.compile();
        // The text after << is evaluated only when the assertion fails, so error is dereferenced
        // only when there is one. A failure here ends the whole test, and the later cases do not
        // run.
        ASSERT_FALSE(result.error) << c.what << ": " << result.error->text();
        EXPECT_EQ(menuIdOf(files), c.expected) << c.what;
    }
}

TEST(ScriptExpressions, NumbersAndOperators) {
    struct Case {
        const char* expression;
        std::uint16_t expected;
    };
    // A menu id has 16 bits, so negative results show up modulo 65536: -6 / 2 is -3, which reads
    // back as 0xFFFD. A leading 0 means octal, so 010 is 8. 6 - 2 - 1 must group from the left to
    // give 3, as grouping from the right would give 5, and 100 / 7 drops the remainder.
    const Case cases[] = {
        {"0x1F", 0x1F},    {"010", 8},         {"10L", 10},         {"0x20UL", 0x20},          {"(2 + 3) * 4 - 1", 19},
        {"100 / 7", 14},   {"-1", 0xFFFF},     {"~0 & 0xFF", 0xFF}, {"0x10 | 0x01 | 2", 0x13}, {"6 - 2 - 1", 3},
        {"2 + 3 * 4", 14}, {"-6 / 2", 0xFFFD}, {"0xFFFF", 0xFFFF},  {"-32768", 0x8000},
    };
    for (const Case& c : cases) {
        MemoryFiles files;
        files.files["main.rc"] = oneItemMenu("", c.expression);
        const CompileResult result = files.compile();
        ASSERT_FALSE(result.error) << c.expression << ": " << result.error->text();
        EXPECT_EQ(menuIdOf(files), c.expected) << c.expression;
    }
}

TEST(ScriptStrings, EscapesAndCodePage) {
    struct Case {
        // The literal as it stands in the script, quotes and any L prefix included.
        const char* literal;
        std::u16string expected;
    };
    // Raw strings let the backslashes reach the script compiler untouched. A doubled quote and \"
    // both give one quote, \a gives character 8, and \102 is octal for 66, the letter B. The
    // expected text for \a is split in two because a C++ \x escape takes every hex digit that
    // follows and would swallow the a of "aligned". The last case is not raw, so that it can hold
    // the single bytes E9 and 80.
    const Case cases[] = {
        {R"("plain")", u"plain"},
        {R"("tab\there")", u"tab\there"},
        {R"("line\nbreak")", u"line\nbreak"},
        {R"("right\aaligned")",
         u"right\x08"
         u"aligned"},
        {R"("say ""hi""")", u"say \"hi\""},
        {R"("back\\slash \"quote\"")", u"back\\slash \"quote\""},
        {R"("\x41\102")", u"AB"},
        {R"(L"wide")", u"wide"},
        {"\"caf\xE9 \x80\"", u"caf\u00E9 \u20AC"},  // Windows-1252 bytes become their characters
    };
    for (const Case& c : cases) {
        MemoryFiles files;
        // The whole menu stands on one line, so this also shows that the statements need no line
        // breaks between them.
        files.files["main.rc"] = std::string("1 MENU BEGIN MENUITEM ") + c.literal + ", 5 END\n";
        const CompileResult result = files.compile();
        ASSERT_FALSE(result.error) << c.literal << ": " << result.error->text();
        const std::vector<MenuEntry> menu = readMenu(only(result, ResourceType::Menu).data);
        // The count is asserted, not merely expected, because the next line indexes the first
        // entry.
        ASSERT_EQ(menu.size(), 1u);
        EXPECT_EQ(menu[0].text, c.expected) << c.literal;
    }
}

TEST(ScriptAccelerators, KeyFormsAndFlags) {
    struct Case {
        // What stands on the entry's line after the indentation: the key, the command id 1 and the
        // options.
        const char* entry;
        std::uint16_t flags;
        std::uint16_t key;
    };
    // These are the option bits of an entry's flag word. ASCII has no bit of its own: an entry
    // without virtKey is a character.
    constexpr std::uint16_t virtKey = 0x01, noInvert = 0x02, shift = 0x04, control = 0x08, alt = 0x10;
    // A caret makes a control character, the letter's place in the alphabet, so "^c" and "^C" are
    // both 3. With VIRTKEY a quoted letter or digit keeps its character code as the key. Options
    // may come in another order and in lower case, and the flags add up: VIRTKEY, SHIFT and
    // CONTROL give 0x01 | 0x04 | 0x08 = 0x0D.
    const Case cases[] = {
        {"\"a\", 1", 0, 'a'},
        {"\"A\", 1, ASCII", 0, 'A'},
        {"\"^c\", 1", 0, 3},
        {"\"^C\", 1", 0, 3},
        {"\"x\", 1, ASCII, ALT", alt, 'x'},
        {"65, 1", 0, 65},
        {"\"A\", 1, VIRTKEY", virtKey, 'A'},
        {"\"7\", 1, VIRTKEY, NOINVERT", virtKey | noInvert, '7'},
        {"VK_F5, 1, VIRTKEY, SHIFT, CONTROL", virtKey | shift | control, 0x74},
        {"VK_NUMPAD3, 1, VIRTKEY, ALT", virtKey | alt, 0x63},
        {"VK_F24, 1, virtkey", virtKey, 0x87},
        {"VK_DELETE, 1, VIRTKEY, CONTROL, ALT, SHIFT, NOINVERT", virtKey | control | alt | shift | noInvert, 0x2E},
    };
    for (const Case& c : cases) {
        MemoryFiles files;
        // The fixed VK_HOME entry comes last and takes the end mark, so the flags of the entry
        // under test hold nothing but its own options. The header supplies the VK_ names.
        files.files["main.rc"] = std::string("#include <windows.h>\n9 ACCELERATORS\nBEGIN\n    ") + c.entry +
                                 "\n    VK_HOME, 2, VIRTKEY\nEND\n";
        const CompileResult result = files.compile();
        ASSERT_FALSE(result.error) << c.entry << ": " << result.error->text();
        const std::vector<Accel> entries = readAccelerators(only(result, ResourceType::Accelerator).data);
        // Only the table's last entry carries the end mark.
        const std::vector<Accel> expected = {{c.flags, c.key, 1}, {virtKey | 0x80, 0x24, 2}};
        // Comparing whole tables also checks the number of entries, their order and their command
        // ids.
        EXPECT_EQ(entries, expected) << c.entry;
    }
}

TEST(ScriptMenus, OptionsNestingAndEndMarks) {
    MemoryFiles files;
    // The script mixes the accepted spellings on purpose: BEGIN and END beside braces, keywords in
    // lower case, and MENUBREAK after the id without a comma.
    files.files["main.rc"] = R"(
Main MENU DISCARDABLE
BEGIN
    POPUP "&File"
    BEGIN
        MENUITEM "&Open", 100, GRAYED
        MENUITEM "&Save", 101, CHECKED, INACTIVE
        POPUP "&Recent", HELP
        {
            MENUITEM "One", 102 MENUBREAK
            MENUITEM SEPARATOR
            menuitem "Two", 103, menubarbreak
        }
    END
    POPUP "&Help"
    BEGIN
        MENUITEM "&About", 200
    END
END
)";
    const CompileResult result = files.compile();
    ASSERT_FALSE(result.error) << result.error->text();
    const CompiledResource& compiled = only(result, ResourceType::Menu);
    // A resource name is stored in upper case, so Main is found as MAIN.
    EXPECT_EQ(compiled.name, NameOrId::named("MAIN"));
    const std::vector<MenuEntry> menu = readMenu(compiled.data);
    // The flag bits of a compiled item. The popup and end bits come from the menu's structure, the
    // others from options written in the script.
    constexpr std::uint16_t grayed = 0x1, inactive = 0x2, checked = 0x8, popup = 0x10, barBreak = 0x20,
                            menuBreak = 0x40, end = 0x80, help = 0x4000;
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].flags, popup);
    // The end mark belongs to the last item of each level, and every nested list has its own. Help
    // closes the top level here, and About closes the list inside Help.
    EXPECT_EQ(menu[1].flags, popup | end);
    ASSERT_EQ(menu[0].items.size(), 3u);
    EXPECT_EQ(menu[0].items[0].flags, grayed);
    EXPECT_EQ(menu[0].items[0].id, 100);
    EXPECT_EQ(menu[0].items[1].flags, checked | inactive);
    // An item can be a popup and the last of its level at once: 0x10 | 0x4000 | 0x80 = 0x4090.
    EXPECT_EQ(menu[0].items[2].flags, popup | help | end);
    EXPECT_EQ(menu[0].items[2].text, wide("&Recent"));
    const std::vector<MenuEntry>& recent = menu[0].items[2].items;
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[0].flags, menuBreak);
    EXPECT_EQ(recent[0].id, 102);
    // A separator is an item with no flags, id 0 and empty text. It is not the last of its list,
    // so it has no end mark either.
    EXPECT_EQ(recent[1].flags, 0);
    EXPECT_EQ(recent[1].id, 0);
    EXPECT_EQ(recent[1].text, WideText());
    EXPECT_EQ(recent[2].flags, barBreak | end);
    EXPECT_EQ(recent[2].text, wide("Two"));
    ASSERT_EQ(menu[1].items.size(), 1u);
    EXPECT_EQ(menu[1].items[0].flags, end);
    EXPECT_EQ(menu[1].items[0].id, 200);
}

// Each control statement's class and default style, what a style argument
// adds, and what NOT takes away.
TEST(ScriptDialogs, ControlClassesAndStyles) {
    constexpr std::uint32_t base = 0x50000000;  // WS_CHILD | WS_VISIBLE
    constexpr std::uint32_t tabStop = 0x10000, group = 0x20000, border = 0x800000, disabled = 0x08000000;
    // The predefined window classes are stored as these numbers and not as names.
    constexpr std::uint16_t button = 0x80, edit = 0x81, staticClass = 0x82, listBox = 0x83, combo = 0x85;
    // A NameField holds either a number or text, so one column can expect the class 0x82 in one
    // case and "msctls_trackbar32" in another.
    struct Case {
        const char* statement;
        NameField windowClass;
        NameField text;
        std::uint32_t style;
        std::uint32_t exStyle;
    };
    // A style argument is merged into the statement's default. For the EDITTEXT case that is
    // 0x50000000 | 0x800000 | 0x10000 | 0x2000 = 0x50812000. NOT clears only the flag right after
    // it: NOT WS_TABSTOP | WS_DISABLED turns 0x50010000 into 0x58000000. CONTROL names its class:
    // "Button", STATIC without quotes, "static" and 0x85 all come out as class numbers, while an
    // unknown name stays text. Its text may be a number too, as in the icon case.
    const Case cases[] = {
        {"LTEXT \"l\", 1, 1, 2, 3, 4", staticClass, wide("l"), base | group | 0x0, 0},
        {"RTEXT \"r\", 1, 1, 2, 3, 4", staticClass, wide("r"), base | group | 0x2, 0},
        {"CTEXT \"c\", 1, 1, 2, 3, 4", staticClass, wide("c"), base | group | 0x1, 0},
        {"LTEXT \"n\", 1, 1, 2, 3, 4, NOT WS_GROUP", staticClass, wide("n"), base, 0},
        {"GROUPBOX \"g\", 1, 1, 2, 3, 4", button, wide("g"), base | 0x7, 0},
        {"PUSHBUTTON \"p\", 1, 1, 2, 3, 4", button, wide("p"), base | tabStop, 0},
        {"DEFPUSHBUTTON \"d\", 1, 1, 2, 3, 4", button, wide("d"), base | tabStop | 0x1, 0},
        {"PUSHBUTTON \"q\", 1, 1, 2, 3, 4, NOT WS_TABSTOP | WS_DISABLED", button, wide("q"), base | disabled, 0},
        {"CHECKBOX \"k\", 1, 1, 2, 3, 4", button, wide("k"), base | tabStop | 0x2, 0},
        {"AUTOCHECKBOX \"a\", 1, 1, 2, 3, 4", button, wide("a"), base | tabStop | 0x3, 0},
        {"RADIOBUTTON \"o\", 1, 1, 2, 3, 4", button, wide("o"), base | tabStop | 0x4, 0},
        {"AUTORADIOBUTTON \"u\", 1, 1, 2, 3, 4, WS_GROUP", button, wide("u"), base | tabStop | group | 0x9, 0},
        {"COMBOBOX 1, 1, 2, 3, 4", combo, WideText(), base | tabStop | 0x1, 0},
        {"COMBOBOX 1, 1, 2, 3, 4, CBS_DROPDOWNLIST | WS_VSCROLL", combo, WideText(), base | tabStop | 0x200003, 0},
        {"EDITTEXT 1, 1, 2, 3, 4, ES_NUMBER, WS_EX_CLIENTEDGE", edit, WideText(), base | border | tabStop | 0x2000,
         0x200},
        {"LISTBOX 1, 1, 2, 3, 4", listBox, WideText(), base | border | 0x1, 0},
        {"CONTROL \"b\", 1, \"Button\", BS_AUTOCHECKBOX | WS_TABSTOP, 1, 2, 3, 4", button, wide("b"),
         base | tabStop | 0x3, 0},
        {"CONTROL \"\", 1, STATIC, SS_BLACKRECT, 1, 2, 3, 4", staticClass, WideText(), base | 0x4, 0},
        {"CONTROL \"t\", 1, \"msctls_trackbar32\", 0, 1, 2, 3, 4, WS_EX_STATICEDGE", wide("msctls_trackbar32"),
         wide("t"), base, 0x20000},
        {"CONTROL 7, 1, \"static\", SS_ICON, 1, 2, 3, 4", staticClass, std::uint16_t{7}, base | 0x3, 0},
        {"CONTROL \"h\", 1, 0x85, NOT WS_VISIBLE, 1, 2, 3, 4", combo, wide("h"), 0x40000000, 0},
    };
    for (const Case& c : cases) {
        MemoryFiles files;
        // The dialog holds just the statement under test, so the single item read back must come
        // from it.
        files.files["main.rc"] =
            std::string("#include <windows.h>\n7 DIALOG 0, 0, 100, 50\nBEGIN\n    ") + c.statement + "\nEND\n";
        const CompileResult result = files.compile();
        ASSERT_FALSE(result.error) << c.statement << ": " << result.error->text();
        const DialogTemplate dialog = readDialog(only(result, ResourceType::Dialog).data);
        // Without this stop, a statement that produced no item would make the next line read past
        // the end of the list.
        ASSERT_EQ(dialog.items.size(), 1u) << c.statement;
        const DialogItem& item = dialog.items[0];
        EXPECT_EQ(item.windowClass, c.windowClass) << c.statement;
        EXPECT_EQ(item.text, c.text) << c.statement;
        // The message switches to hexadecimal because styles are bit sets, and a decimal
        // difference would not show which bit is wrong.
        EXPECT_EQ(item.style, c.style) << c.statement << std::hex << " got " << item.style;
        EXPECT_EQ(item.exStyle, c.exStyle) << c.statement;
        EXPECT_EQ(item.id, 1u) << c.statement;
        // CONTROL has its style before the rectangle and the other statements have it after, yet
        // all of them must yield the same 1, 2, 3, 4. The extra parentheses keep the macro from
        // splitting its arguments at the commas inside the braces.
        EXPECT_EQ((std::vector<int>{item.x, item.y, item.cx, item.cy}), (std::vector<int>{1, 2, 3, 4})) << c.statement;
    }
}

TEST(ScriptDialogs, DialogTemplateLayout) {
    MemoryFiles files;
    // MENU and CLASS give one number and one name, to cover both forms of these header fields.
    files.files["main.rc"] = R"(#include <windows.h>
10 DIALOG 5, -6, 200, 100
STYLE WS_POPUP | DS_MODALFRAME
CAPTION "Plain"
FONT 9, "Tahoma"
MENU 141
CLASS "MyDialogClass"
BEGIN
    LTEXT "One", 11, 1, 2, 3, 4
    PUSHBUTTON "Three", IDCANCEL, 5, 6, 7, 8
    LTEXT "", -1, 0, 0, 1, 1
END
)";
    const CompileResult result = files.compile();
    ASSERT_FALSE(result.error) << result.error->text();
    const DialogTemplate dialog = readDialog(only(result, ResourceType::Dialog).data);
    EXPECT_FALSE(dialog.extended);
    // CAPTION brings WS_CAPTION and FONT brings DS_SETFONT, as the platform's compiler has it.
    EXPECT_EQ(dialog.style, 0x80000000u | 0x80u | 0x00C00000u | 0x40u);
    EXPECT_EQ(dialog.x, 5);
    // Coordinates are signed, so a dialog may start above its owner's origin.
    EXPECT_EQ(dialog.y, -6);
    EXPECT_EQ(dialog.cx, 200);
    EXPECT_EQ(dialog.cy, 100);
    EXPECT_EQ(dialog.menu, NameField(std::uint16_t{141}));
    EXPECT_EQ(dialog.windowClass, NameField(wide("MyDialogClass")));
    EXPECT_EQ(dialog.caption, wide("Plain"));
    EXPECT_EQ(dialog.pointSize, 9);
    EXPECT_EQ(dialog.face, wide("Tahoma"));
    ASSERT_EQ(dialog.items.size(), 3u);
    EXPECT_EQ(dialog.items[0].text, NameField(wide("One")));
    // IDCANCEL comes from the included header and is 2.
    EXPECT_EQ(dialog.items[1].id, 2u);
    EXPECT_EQ(dialog.items[2].id, 0xFFFFu);  // -1 in a DIALOG's 16-bit id
    // Items start on a multiple of four bytes. The header here takes 18 fixed bytes, 4 for the
    // menu, 28 for the class, 12 for the caption, 2 for the point size and 14 for the face, 78 in
    // all, so the first item needs two bytes of padding.
    for (const DialogItem& item : dialog.items) EXPECT_EQ(item.offset % 4, 0u);
}

TEST(ScriptDialogs, DialogExTemplateLayout) {
    MemoryFiles files;
    // The fifth number of DIALOGEX is the help id, and a control may end with one of its own,
    // after its style and extended style.
    files.files["main.rc"] = R"(#include <windows.h>
"Settings" DIALOGEX 1, 2, 3, 4, 77
EXSTYLE WS_EX_TOOLWINDOW
FONT 10, "Arial", FW_BOLD, 1, ANSI_CHARSET
BEGIN
    LTEXT "Label", -1, 1, 2, 3, 4, SS_NOPREFIX, WS_EX_RIGHT, 55
    CONTROL "c", 70000, "Edit", ES_LEFT, 5, 6, 7, 8
END
)";
    const CompileResult result = files.compile();
    ASSERT_FALSE(result.error) << result.error->text();
    const CompiledResource& compiled = only(result, ResourceType::Dialog);
    EXPECT_EQ(compiled.name, NameOrId::named("SETTINGS"));
    const DialogTemplate dialog = readDialog(compiled.data);
    EXPECT_TRUE(dialog.extended);
    EXPECT_EQ(dialog.helpId, 77u);
    EXPECT_EQ(dialog.exStyle, 0x80u);
    // No STYLE: the default popup with border and system menu, plus the font's DS_SETFONT.
    EXPECT_EQ(dialog.style, 0x80000000u | 0x00800000u | 0x00080000u | 0x40u);
    // A missing CAPTION leaves an empty text, and the style above has no WS_CAPTION bits for the
    // same reason.
    EXPECT_EQ(dialog.caption, WideText());
    EXPECT_EQ(dialog.pointSize, 10);
    EXPECT_EQ(dialog.weight, 700);
    EXPECT_EQ(dialog.italic, 1);
    // ANSI_CHARSET is 0, which differs from the value used when the script names no character set,
    // so this shows that the argument was really read.
    EXPECT_EQ(dialog.charset, 0);
    EXPECT_EQ(dialog.face, wide("Arial"));
    ASSERT_EQ(dialog.items.size(), 2u);
    // Ids have 32 bits here, so -1 fills all of them, where a plain DIALOG keeps only 0xFFFF.
    // Likewise the 70000 below would shrink to 4464 if it were cut to 16 bits.
    EXPECT_EQ(dialog.items[0].id, 0xFFFFFFFFu);
    EXPECT_EQ(dialog.items[0].helpId, 55u);
    EXPECT_EQ(dialog.items[0].exStyle, 0x1000u);
    // Child and visible, 0x50000000, with LTEXT's default WS_GROUP, 0x20000, and the SS_NOPREFIX
    // argument, 0x80.
    EXPECT_EQ(dialog.items[0].style, 0x50020080u);
    EXPECT_EQ(dialog.items[1].id, 70000u);  // 32 bits in a DIALOGEX
    EXPECT_EQ(dialog.items[1].windowClass, NameField(std::uint16_t{0x81}));
    for (const DialogItem& item : dialog.items) EXPECT_EQ(item.offset % 4, 0u);
}

TEST(ScriptDialogs, FontDefaultsAndEmptyDialog) {
    MemoryFiles files;
    // FONT stops after the face, so weight, italic and character set must come from the defaults.
    // The empty BEGIN and END pair is valid and gives a template without items.
    files.files["main.rc"] = "1 DIALOGEX 0, 0, 10, 10\nFONT 8, \"Shell Dlg\"\nBEGIN\nEND\n";
    const CompileResult result = files.compile();
    ASSERT_FALSE(result.error) << result.error->text();
    const DialogTemplate dialog = readDialog(only(result, ResourceType::Dialog).data);
    EXPECT_EQ(dialog.weight, 0);
    EXPECT_EQ(dialog.italic, 0);
    EXPECT_EQ(dialog.charset, 1);  // DEFAULT_CHARSET
    EXPECT_TRUE(dialog.items.empty());
}

TEST(ScriptIcons, ImagesAreNumberedAcrossTheScript) {
    MemoryFiles files;
    // After C++ has read the literal, the script holds icons\\b.ico, and the script's own escape
    // leaves one backslash. The file is stored with a forward slash, so the separators must be
    // treated as equal.
    files.files["main.rc"] = "1 ICON \"a.ico\"\nSmall ICON \"icons\\\\b.ico\"\n";
    files.files["a.ico"] = tinyIcon(32, 32);
    files.files["icons/b.ico"] = tinyIcon(16, 8);
    const CompileResult result = files.compile();
    ASSERT_FALSE(result.error) << result.error->text();
    // Each ICON statement yields two resources, a group followed by its image, and each of these
    // files holds one image.
    ASSERT_EQ(result.resources.size(), 4u);
    EXPECT_EQ(result.resources[0].type, ResourceType::GroupIcon);
    EXPECT_EQ(result.resources[0].name, NameOrId::ordinal(1));
    EXPECT_EQ(result.resources[1].type, ResourceType::Icon);
    // The type is part of a resource's identity, so group 1 and image 1 do not clash.
    EXPECT_EQ(result.resources[1].name, NameOrId::ordinal(1));
    EXPECT_EQ(result.resources[2].type, ResourceType::GroupIcon);
    EXPECT_EQ(result.resources[2].name, NameOrId::named("SMALL"));
    EXPECT_EQ(result.resources[3].type, ResourceType::Icon);
    // The count of images runs on from the first statement. Starting again at 1 would give two
    // images the same type and name.
    EXPECT_EQ(result.resources[3].name, NameOrId::ordinal(2));
    const std::vector<IconDirectoryEntry> small = readIconDirectory(result.resources[2].data);
    ASSERT_EQ(small.size(), 1u);
    // The id in the group's directory is the link to the image resource, so it must equal the
    // ordinal checked above.
    EXPECT_EQ(small[0].id, 2);
    EXPECT_EQ(small[0].width, 16);
    // Planes and depth left 0 in the file are taken from the bitmap.
    EXPECT_EQ(small[0].planes, 1);
    EXPECT_EQ(small[0].bitCount, 8);
    EXPECT_EQ(small[0].bytes, result.resources[3].data.size());
    // An icon file starts with a 6-byte header and one 16-byte entry per image. With a single
    // image the bitmap therefore begins at 22, and the resource must hold exactly the bytes from
    // there on.
    const std::string image = files.files["icons/b.ico"].substr(22);
    EXPECT_EQ(result.resources[3].data, std::vector<std::uint8_t>(image.begin(), image.end()));
}

TEST(RegistrationSource, RegistersEachResourceByTypeAndName) {
    // The second name contains a quote and a backslash, the two characters that would break a C++
    // string literal if they were written as they are.
    const std::vector<CompiledResource> resources = {
        {ResourceType::Menu, NameOrId::ordinal(141), {0, 0, 0x80, 0}},
        {ResourceType::Dialog, NameOrId::named("MY \"DLG\"\\"), {1, 2}},
    };
    const std::string source = registrationSource(resources, "test.rc");
    EXPECT_NE(source.find("// The resources of test.rc"), std::string::npos);
    EXPECT_NE(source.find("registerResource(ResourceType::Menu, MAKEINTRESOURCEA(141), bytesOf(kResource0));"),
              std::string::npos);
    // The generated source writes them as octal escapes, 042 for the quote and 134 for the
    // backslash. An octal escape ends after three digits, so a following letter or digit cannot
    // become part of it.
    EXPECT_NE(source.find("registerResource(ResourceType::Dialog, \"MY \\042DLG\\042\\134\", bytesOf(kResource1));"),
              std::string::npos);
    // Arrays are numbered by the resource's place in the list, and bytes are written in decimal,
    // so 0x80 appears as 128.
    EXPECT_NE(source.find("kResource0[4] = {\n    0, 0, 128, 0,\n};"), std::string::npos);
    EXPECT_NE(source.find("void compiled_resources::registerAll()"), std::string::npos);
}

}  // namespace
}  // namespace resource_compiler::testing
