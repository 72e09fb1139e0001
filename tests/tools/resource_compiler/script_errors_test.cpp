// Broken scripts: each fails at the first problem with the file, line and
// column of the token at fault and a message saying what is wrong, and
// leaves no resources behind. No input, however cut short, crashes the compiler.
#include <gtest/gtest.h>

#include <algorithm>

#include "memory_files.h"

namespace resource_compiler::testing {
namespace {

// Runs a table of faulty scripts through the compiler and compares the reported file, line, column
// and message with the row's expectation. A row carries its own set of files, which the test wraps
// in MemoryFiles, so these cases need nothing from the disk. Two further tests cover the one-line
// text form of a diagnostic and the program's real script cut off at every length. A result with
// an error must hold no resources, and its position must point into the text that was compiled.
// Rewording a compiler message means updating the matching rows here.
struct BrokenScript {
    // Printed with a failed check, as the rows share one test and would otherwise be hard to tell
    // apart.
    const char* what;
    std::map<std::string, std::string> files;  // main.rc is the script compiled
    // The file the error is reported in, which need not be main.rc: a fault inside an included
    // header is reported under the header's own name and lines.
    std::string file;
    int line;
    // Counted from 1 and taken at the token's first character. An unclosed string is reported at
    // its opening quote: after two spaces, MENUITEM fills columns 3 to 10, so the quote is at 12.
    int column;
    std::string message;  // a part of the message that says what is wrong
};

// An icon directory's header whose type word is 2, for a cursor, where an icon has 1. The length
// is passed explicitly because the text starts with a zero byte; without it the string would end
// there and be empty.
std::string cursorFile() { return std::string("\0\0\2\0\1\0", 6); }

// The full file has 22 + 1128 = 1150 bytes. Cutting it to 60 keeps the 22-byte directory whole and
// ends inside the image's header, so the directory still promises 1128 bytes that are no longer
// there.
std::string truncatedIcon() { return tinyIcon(16, 32).substr(0, 60); }

const std::string kMenuHead = "1 MENU\nBEGIN\n";
// Several rows below write their key as the number 112, which needs no symbol from <windows.h>.
const std::string kAccelHead = "1 ACCELERATORS\nBEGIN\n";
// A plain DIALOG, which the help id row depends on: that field is an error only without DIALOGEX.
// Rows testing an option between the size and BEGIN spell out their own head.
const std::string kDialogHead = "1 DIALOG 0, 0, 10, 10\nBEGIN\n";

// Built from the strings and helpers above, which must stay defined before it because objects in
// one source file are initialised in order. A script should hold a single fault, as only the first
// is reported. Columns can be checked by counting: in the nesting row the first parenthesis is at
// column 17, so the 201st, the first beyond 200 levels, is at 217. An error found while expanding
// a macro is placed at the macro's use, not at its #define. The last row has no files at all, so
// even opening main.rc fails.
const BrokenScript kBrokenScripts[] = {
    // Statements.
    {"unknown resource type",
     {{"main.rc", "1 BITMAP \"x.bmp\"\n"}},
     "main.rc",
     1,
     3,
     "unknown resource type 'BITMAP' (expected ICON, ACCELERATORS, MENU, DIALOG or DIALOGEX)"},
    {"name without a type",
     {{"main.rc", "1\n"}},
     "main.rc",
     2,
     1,
     "expected a resource type after the name 1, found the end of the file"},
    {"punctuation for a name",
     {{"main.rc", ", MENU\n"}},
     "main.rc",
     1,
     1,
     "expected a resource name (a number or a name), found ','"},
    {"empty string name",
     {{"main.rc", "\"\" MENU BEGIN MENUITEM \"a\", 1 END\n"}},
     "main.rc",
     1,
     1,
     "a resource name cannot be an empty string"},
    {"id 0",
     {{"main.rc", "0 MENU BEGIN MENUITEM \"a\", 1 END\n"}},
     "main.rc",
     1,
     1,
     "a resource name cannot be 0: ids start at 1"},
    {"id beyond 16 bits",
     {{"main.rc", "70000 MENU BEGIN MENUITEM \"a\", 1 END\n"}},
     "main.rc",
     1,
     1,
     "a resource name 70000 does not fit in 16 bits"},
    {"the same resource twice",
     {{"main.rc", "1 MENU BEGIN MENUITEM \"a\", 1 END\n1 MENU BEGIN MENUITEM \"b\", 2 END\n"}},
     "main.rc",
     2,
     1,
     "MENU 1 is defined twice; the first is at main.rc(1,1)"},

    // Accelerators.
    {"misspelt virtual key",
     {{"main.rc", "#include <windows.h>\n" + kAccelHead + "  VK_ESCAPEE, 1, VIRTKEY\nEND\n"}},
     "main.rc",
     4,
     3,
     "undefined symbol 'VK_ESCAPEE'"},
    {"lower-case virtual key",
     {{"main.rc", kAccelHead + "  \"x\", 1, VIRTKEY\nEND\n"}},
     "main.rc",
     3,
     3,
     "the virtual key \"x\" must be an upper-case letter or a digit"},
    {"ASCII and VIRTKEY",
     {{"main.rc", kAccelHead + "  \"X\", 1, VIRTKEY, ASCII\nEND\n"}},
     "main.rc",
     3,
     20,
     "an accelerator is either ASCII or VIRTKEY, not both"},
    {"SHIFT on a character",
     {{"main.rc", kAccelHead + "  \"a\", 1, SHIFT\nEND\n"}},
     "main.rc",
     3,
     11,
     "SHIFT needs VIRTKEY"},
    {"^ before a digit",
     {{"main.rc", kAccelHead + "  \"^1\", 1\nEND\n"}},
     "main.rc",
     3,
     3,
     "\"^1\" is no control character: put a letter after ^"},
    {"two characters",
     {{"main.rc", kAccelHead + "  \"ab\", 1\nEND\n"}},
     "main.rc",
     3,
     3,
     "an accelerator key is one character, ^ and a letter, or a number; \"ab\" is none of these"},
    {"unknown accelerator option",
     {{"main.rc", kAccelHead + "  112, 1, VIRTKEY, BOLD\nEND\n"}},
     "main.rc",
     3,
     20,
     "unknown accelerator option 'BOLD'"},
    {"option without its comma",
     {{"main.rc", kAccelHead + "  112, 1, VIRTKEY NOINVERT\nEND\n"}},
     "main.rc",
     3,
     19,
     "accelerator option 'NOINVERT' must follow a comma in its entry"},
    {"empty accelerator table",
     {{"main.rc", kAccelHead + "END\n"}},
     "main.rc",
     3,
     1,
     "the accelerator table has no entries"},

    // Menus.
    {"string not closed",
     {{"main.rc", kMenuHead + "  MENUITEM \"abc, 1\nEND\n"}},
     "main.rc",
     3,
     12,
     "string is not closed before the end of the line"},
    {"unknown escape",
     {{"main.rc", kMenuHead + "  MENUITEM \"a\\qb\", 1\nEND\n"}},
     "main.rc",
     3,
     12,
     "unknown escape sequence '\\q'"},
    {"menu without END", {{"main.rc", kMenuHead + "  MENUITEM \"a\", 1\n"}}, "main.rc", 4, 1, "the menu has no END"},
    {"menu without BEGIN",
     {{"main.rc", "1 MENU\n  MENUITEM \"a\", 1\nEND\n"}},
     "main.rc",
     2,
     3,
     "expected BEGIN to open the menu, found 'MENUITEM'"},
    {"empty popup",
     {{"main.rc", kMenuHead + "  POPUP \"&File\"\n  BEGIN\n  END\nEND\n"}},
     "main.rc",
     5,
     3,
     "the popup \"&File\" has no items"},
    {"unknown menu option",
     {{"main.rc", kMenuHead + "  MENUITEM \"a\", 1, BOLD\nEND\n"}},
     "main.rc",
     3,
     20,
     "unknown menu item option 'BOLD'"},
    {"not a menu statement",
     {{"main.rc", kMenuHead + "  ITEM \"a\", 1\nEND\n"}},
     "main.rc",
     3,
     3,
     "expected MENUITEM, POPUP or END in the menu, found 'ITEM'"},
    {"unquoted item text",
     {{"main.rc", kMenuHead + "  MENUITEM abc, 1\nEND\n"}},
     "main.rc",
     3,
     12,
     "expected the menu item's text in quotes, found 'abc'"},

    // Expressions and numbers.
    {"NOT outside a style",
     {{"main.rc", kMenuHead + "  MENUITEM \"a\", NOT 1\nEND\n"}},
     "main.rc",
     3,
     17,
     "NOT can only start a term of a style"},
    {"division by zero",
     {{"main.rc", kMenuHead + "  MENUITEM \"a\", 4 / 0\nEND\n"}},
     "main.rc",
     3,
     19,
     "division by zero"},
    {"number beyond 32 bits",
     {{"main.rc", kMenuHead + "  MENUITEM \"a\", 0x100000000\nEND\n"}},
     "main.rc",
     3,
     17,
     "number '0x100000000' does not fit in 32 bits"},
    {"invalid number",
     {{"main.rc", kMenuHead + "  MENUITEM \"a\", 12ab\nEND\n"}},
     "main.rc",
     3,
     17,
     "invalid number '12ab'"},
    {"unclosed parenthesis",
     {{"main.rc", kMenuHead + "  MENUITEM \"a\", (1 | 2\nEND\n"}},
     "main.rc",
     4,
     1,
     "expected ')' to close the parenthesis, found 'END'"},
    {"parentheses nested without end",
     {{"main.rc", kMenuHead + "  MENUITEM \"a\", " + std::string(300, '(') + "1\nEND\n"}},
     "main.rc",
     3,
     217,
     "nested more than 200 levels deep"},
    {"unexpected character", {{"main.rc", "1 MENU @\n"}}, "main.rc", 1, 8, "unexpected character '@'"},
    {"comment not closed", {{"main.rc", "1 MENU\n/* never\nclosed\n"}}, "main.rc", 2, 1, "comment is not closed by */"},
    {"style constant without <windows.h>",
     {{"main.rc", "1 DIALOG 0, 0, 10, 10\nSTYLE WS_POPUP\nBEGIN\nEND\n"}},
     "main.rc",
     2,
     7,
     "undefined symbol 'WS_POPUP'"},

    // Dialogs.
    {"unknown control",
     {{"main.rc", kDialogHead + "  SLIDER 1, 0, 0, 1, 1\nEND\n"}},
     "main.rc",
     3,
     3,
     "or END, found 'SLIDER'"},
    {"missing comma in a control",
     {{"main.rc", kDialogHead + "  LTEXT \"a\" 1, 0, 0, 1, 1\nEND\n"}},
     "main.rc",
     3,
     13,
     "expected ',' after the control's text, found '1'"},
    {"coordinate beyond 16 bits",
     {{"main.rc", kDialogHead + "  LTEXT \"a\", 1, 40000, 0, 1, 1\nEND\n"}},
     "main.rc",
     3,
     17,
     "the control's x 40000 is outside -32768 to 32767"},
    {"help id in a DIALOG",
     {{"main.rc", kDialogHead + "  LTEXT \"a\", 1, 0, 0, 1, 1, 0, 0, 5\nEND\n"}},
     "main.rc",
     3,
     33,
     "a control's help id needs DIALOGEX"},
    {"font weight in a DIALOG",
     {{"main.rc", "1 DIALOG 0, 0, 10, 10\nFONT 8, \"Arial\", 400\nBEGIN\nEND\n"}},
     "main.rc",
     2,
     16,
     "a FONT's weight, italic flag and character set need DIALOGEX"},
    {"DS_SETFONT without FONT",
     {{"main.rc", "#include <windows.h>\n1 DIALOG 0, 0, 10, 10\nSTYLE DS_SETFONT\nBEGIN\nEND\n"}},
     "main.rc",
     3,
     1,
     "the style has DS_SETFONT but the dialog has no FONT statement"},
    {"unknown dialog option",
     {{"main.rc", "1 DIALOG 0, 0, 10, 10\nCOLOR 5\nBEGIN\nEND\n"}},
     "main.rc",
     2,
     1,
     "expected a dialog option (STYLE, EXSTYLE, CAPTION, FONT, MENU, CLASS) or BEGIN, found 'COLOR'"},
    {"dialog without END",
     {{"main.rc", kDialogHead + "  LTEXT \"a\", 1, 0, 0, 1, 1\n"}},
     "main.rc",
     4,
     1,
     "the dialog has no END"},

    // Icons.
    {"icon file name unquoted",
     {{"main.rc", "1 ICON 5\n"}},
     "main.rc",
     1,
     8,
     "expected the icon's file name in quotes, found '5'"},
    {"missing icon file",
     {{"main.rc", "1 ICON \"missing.ico\"\n"}},
     "main.rc",
     1,
     8,
     "cannot open icon file \"missing.ico\""},
    {"text for an icon",
     {{"main.rc", "1 ICON \"a.ico\"\n"}, {"a.ico", "hello, world"}},
     "main.rc",
     1,
     8,
     "\"a.ico\" is not a usable icon file: the icon directory's reserved word is not 0"},
    {"cursor for an icon",
     {{"main.rc", "1 ICON \"a.ico\"\n"}, {"a.ico", cursorFile()}},
     "main.rc",
     1,
     8,
     "it is a cursor file, not an icon file"},
    {"icon cut short",
     {{"main.rc", "1 ICON \"a.ico\"\n"}, {"a.ico", truncatedIcon()}},
     "main.rc",
     1,
     8,
     "image 1 lies outside the file"},

    // The preprocessor.
    {"missing header",
     {{"main.rc", "#include \"missing.h\"\n"}},
     "main.rc",
     1,
     10,
     "cannot open include file \"missing.h\""},
    {"unknown system header",
     {{"main.rc", "#include <stdio.h>\n"}},
     "main.rc",
     1,
     10,
     "cannot open include file <stdio.h>"},
    {"error inside a header",
     {{"main.rc", "#include \"ids.h\"\n"}, {"ids.h", "#define A 1\n#define\n"}},
     "ids.h",
     2,
     1,
     "#define needs a macro name"},
    {"error after a header keeps the script's lines",
     {{"main.rc", "#include \"ids.h\"\n" + kMenuHead + "  MENUITEM \"a\", C\nEND\n"},
      {"ids.h", "#define A 1\n#define B 2\n"}},
     "main.rc",
     4,
     17,
     "undefined symbol 'C'"},
    {"error in a macro points at its use",
     {{"main.rc", "#define BAD (1 +)\n" + kMenuHead + "  MENUITEM \"a\", BAD\nEND\n"}},
     "main.rc",
     4,
     17,
     "expected a number, found ')'"},
    {"macro with parameters",
     {{"main.rc", "#define F(x) x\n"}},
     "main.rc",
     1,
     10,
     "macros with parameters are not supported"},
    {"#else alone", {{"main.rc", "#else\n"}}, "main.rc", 1, 1, "#else without #ifdef or #ifndef"},
    {"#ifdef without #endif",
     {{"main.rc", "#define A\n#ifdef A\n1 MENU BEGIN MENUITEM \"a\", 1 END\n"}},
     "main.rc",
     2,
     1,
     "#ifdef has no matching #endif"},
    {"second #else",
     {{"main.rc", "#ifdef A\n#else\n#else\n#endif\n"}},
     "main.rc",
     3,
     1,
     "a second #else for the same #ifdef"},
    {"#if", {{"main.rc", "#if 1\n#endif\n"}}, "main.rc", 1, 1, "unsupported directive #if (use #ifdef or #ifndef)"},
    {"unknown directive", {{"main.rc", "#warning hi\n"}}, "main.rc", 1, 1, "unsupported directive #warning"},
    {"script including itself",
     {{"main.rc", "#include \"main.rc\"\n"}},
     "main.rc",
     1,
     10,
     "#include nested more than 32 deep (does a file include itself?)"},
    {"another code page",
     {{"main.rc", "#pragma code_page(65001)\n"}},
     "main.rc",
     1,
     9,
     "only code_page(1252), the platform's ANSI code page, is supported"},
    {"no script", {}, "main.rc", 1, 1, "cannot open the script 'main.rc'"},
};

// One loop over the whole table. A wrong position or message lets the remaining rows run, while a
// script that unexpectedly compiles ends the test.
TEST(ScriptErrors, EachFailsAtItsTokenWithItsMessage) {
    for (const BrokenScript& c : kBrokenScripts) {
        // Has to stay alive during the compile, because the reader it hands out refers back to it.
        const MemoryFiles files{c.files};
        const CompileResult result = files.compile();
        // Must be an assertion: the error is dereferenced below, which needs it to be present.
        ASSERT_TRUE(result.error) << c.what << " compiled";
        // Resources finished before the fault must be dropped too, as in the row that defines MENU
        // 1 twice, where the first definition is complete.
        EXPECT_TRUE(result.resources.empty()) << c.what;
        const Diagnostic& error = *result.error;
        EXPECT_EQ(error.where.file, c.file) << c.what << ": " << error.text();
        EXPECT_EQ(error.where.line, c.line) << c.what << ": " << error.text();
        EXPECT_EQ(error.where.column, c.column) << c.what << ": " << error.text();
        // A substring search, so a row may leave out the variable or lengthy part of a message:
        // the unknown control row gives only its end.
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.what << ": " << error.text();
    }
}

TEST(ScriptErrors, TextIsFileLineColumnErrorMessage) {
    // The empty first line and the two spaces make line and column differ from 1 and from each
    // other. After the spaces, the 1 is at column 3 and BITMAP at 5, which gives (2,5). The path
    // is expected back with its directory.
    const MemoryFiles files{{{"dir/app.rc", "\n  1 BITMAP \"x.bmp\"\n"}}};
    const CompileResult result = files.compile("dir/app.rc");
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->text(),
              "dir/app.rc(2,5): error: unknown resource type 'BITMAP' (expected ICON, ACCELERATORS, MENU, DIALOG or "
              "DIALOGEX)");
}

// Cut anywhere, the program's script either still compiles or fails at a
// place inside what is left of it.
TEST(ScriptErrors, EveryPrefixOfTheProgramScriptCompilesOrFailsInPlace) {
    // Read once, before the loop; the compiles themselves then work from memory.
    const std::string root = std::string(COVERMAP_SOURCE_DIR) + "/app/";
    const std::optional<std::string> script = readFromDisk(root + "resource.rc");
    const std::optional<std::string> header = readFromDisk(root + "resource.h");
    const std::optional<std::string> icon = readFromDisk(root + "app.ico");
    // All three are dereferenced below, so a file that cannot be read ends the test here.
    ASSERT_TRUE(script && header && icon);
    int failures = 0;
    // Runs from the empty script up to and including the complete one. Each length is compiled
    // from scratch, so the time grows faster than the script's size.
    for (std::size_t length = 0; length <= script->size(); ++length) {
        const std::string prefix = script->substr(0, length);
        // Only the script is cut. The header and icon stay complete, which is why an error may be
        // blamed on main.rc alone.
        const MemoryFiles files{{{"main.rc", prefix}, {"resource.h", *header}, {"app.ico", *icon}}};
        const CompileResult result = files.compile();
        // A cut between two complete statements can leave a valid script, so success is no failure
        // of the test.
        if (!result.error) continue;
        ++failures;
        const Diagnostic& error = *result.error;
        ASSERT_EQ(error.where.file, "main.rc") << length << ": " << error.text();
        const int lines = static_cast<int>(std::count(prefix.begin(), prefix.end(), '\n')) + 1;
        ASSERT_GE(error.where.line, 1) << length;
        // A larger number would point past the text the compiler was given.
        ASSERT_LE(error.where.line, lines) << length << ": " << error.text();
        ASSERT_GE(error.where.column, 1) << length;
        ASSERT_FALSE(error.message.empty()) << length;
    }
    // Most cuts land inside a statement.
    EXPECT_GT(failures, static_cast<int>(script->size() / 2));
}

}  // namespace
}  // namespace resource_compiler::testing
