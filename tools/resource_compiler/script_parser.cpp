// The statement parser (see script_parser.h).
#include "tools/resource_compiler/script_parser.h"

#include <algorithm>
#include <cctype>

#include "tools/resource_compiler/expression.h"
#include "tools/resource_compiler/icon_file.h"
#include "tools/resource_compiler/token_cursor.h"

namespace resource_compiler {
namespace {

constexpr std::uint32_t kChild = 0x40000000;    // WS_CHILD
constexpr std::uint32_t kVisible = 0x10000000;  // WS_VISIBLE
constexpr std::uint32_t kTabStop = 0x00010000;  // WS_TABSTOP
constexpr std::uint32_t kGroup = 0x00020000;    // WS_GROUP
constexpr std::uint32_t kBorder = 0x00800000;   // WS_BORDER
constexpr std::uint32_t kCaption = 0x00C00000;  // WS_CAPTION
constexpr std::uint32_t kSetFont = 0x00000040;  // DS_SETFONT
// A dialog without a STYLE statement: WS_POPUP | WS_BORDER | WS_SYSMENU.
constexpr std::uint32_t kDefaultDialogStyle = 0x80000000 | kBorder | 0x00080000;

// The predefined window classes' atoms.
enum : std::uint16_t {
    kButton = 0x80,
    kEdit = 0x81,
    kStatic = 0x82,
    kListBox = 0x83,
    kScrollBar = 0x84,
    kComboBox = 0x85
};

// Pairs a class name that a CONTROL statement may spell out with the atom stored in its place;
// controlClass does the lookup.
struct ClassName {
    std::string_view name;
    std::uint16_t atom;
};
constexpr ClassName kClassNames[] = {{"BUTTON", kButton},   {"EDIT", kEdit},           {"STATIC", kStatic},
                                     {"LISTBOX", kListBox}, {"SCROLLBAR", kScrollBar}, {"COMBOBOX", kComboBox}};

// The control statements with their class and default style (WS_CHILD and
// WS_VISIBLE are added to every control).
struct ControlKind {
    // The word that opens the statement, compared with sameKeyword.
    std::string_view keyword;
    std::uint16_t atom;
    // Or-ed with WS_CHILD and WS_VISIBLE to form the starting style. DEFPUSHBUTTON's 0x00010001
    // becomes 0x50010001.
    std::uint32_t style;
    // Whether a quoted text and a comma come before the id. When false, the statement starts with
    // the id and the control's text stays empty.
    bool hasText;
};
constexpr ControlKind kControlKinds[] = {
    {"LTEXT", kStatic, 0x0000 | kGroup, true},                // SS_LEFT
    {"RTEXT", kStatic, 0x0002 | kGroup, true},                // SS_RIGHT
    {"CTEXT", kStatic, 0x0001 | kGroup, true},                // SS_CENTER
    {"GROUPBOX", kButton, 0x0007, true},                      // BS_GROUPBOX
    {"PUSHBUTTON", kButton, 0x0000 | kTabStop, true},         // BS_PUSHBUTTON
    {"DEFPUSHBUTTON", kButton, 0x0001 | kTabStop, true},      // BS_DEFPUSHBUTTON
    {"CHECKBOX", kButton, 0x0002 | kTabStop, true},           // BS_CHECKBOX
    {"AUTOCHECKBOX", kButton, 0x0003 | kTabStop, true},       // BS_AUTOCHECKBOX
    {"RADIOBUTTON", kButton, 0x0004 | kTabStop, true},        // BS_RADIOBUTTON
    {"AUTORADIOBUTTON", kButton, 0x0009 | kTabStop, true},    // BS_AUTORADIOBUTTON
    {"COMBOBOX", kComboBox, 0x0001 | kTabStop, false},        // CBS_SIMPLE
    {"EDITTEXT", kEdit, 0x0000 | kBorder | kTabStop, false},  // ES_LEFT
    {"LISTBOX", kListBox, 0x0001 | kBorder, false},           // LBS_NOTIFY
};

// One option word and the bits it sets. findFlag hands out pointers to these entries, which stay
// valid because the tables are constants at namespace scope.
struct Flag {
    std::string_view keyword;
    std::uint16_t value;
};
constexpr Flag kMenuOptions[] = {{"GRAYED", 0x0001},    {"INACTIVE", 0x0002},     {"CHECKED", 0x0008},
                                 {"MENUBREAK", 0x0040}, {"MENUBARBREAK", 0x0020}, {"HELP", 0x4000}};
// kAscii sets no bit: ASCII is merely the absence of kVirtKey. The flags therefore cannot tell
// whether the word was written, and acceleratorEntry has to look at the token for that.
enum : std::uint16_t { kVirtKey = 0x01, kNoInvert = 0x02, kShift = 0x04, kControl = 0x08, kAlt = 0x10, kAscii = 0 };
constexpr Flag kAcceleratorOptions[] = {{"VIRTKEY", kVirtKey}, {"ASCII", kAscii}, {"NOINVERT", kNoInvert},
                                        {"ALT", kAlt},         {"SHIFT", kShift}, {"CONTROL", kControl}};
constexpr std::string_view kMemoryOptions[] = {"PRELOAD", "LOADONCALL", "FIXED",  "MOVEABLE", "DISCARDABLE",
                                               "PURE",    "IMPURE",     "SHARED", "NONSHARED"};
// Together with kBlockWords, these are the words resourceName does not accept as an unquoted name,
// so that a statement whose name was left out is not read with its type as the name. In quotes
// they are still allowed.
constexpr std::string_view kResourceTypes[] = {"ICON", "ACCELERATORS", "MENU", "DIALOG", "DIALOGEX"};
constexpr std::string_view kBlockWords[] = {"BEGIN", "END"};

// Finds the table entry for an option word, or null. A quoted string does not match even when its
// text is an option word, because only identifiers count as keywords.
template <typename Table>
const Flag* findFlag(const Table& table, const Token& token) {
    if (token.kind != TokenKind::Identifier) return nullptr;
    for (const Flag& flag : table)
        if (sameKeyword(token.text, flag.keyword)) return &flag;
    return nullptr;
}

template <typename Words>
bool isOneOf(const Words& words, const Token& token) {
    return token.kind == TokenKind::Identifier &&
           std::any_of(std::begin(words), std::end(words),
                       [&](std::string_view w) { return sameKeyword(token.text, w); });
}

// Works byte by byte. The cast to unsigned char is needed because std::toupper is undefined for
// negative values, which a plain char above 0x7F can be.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The name of a file in a script string: "\\" is one backslash, and backslashes separate folders.
std::string fileNameOf(const Token& token) {
    // Works on the raw spelling, pair by pair from the left: a doubled backslash yields one, and a
    // single backslash is kept as it is. Both res\\app.ico and res\app.ico therefore give
    // res\app.ico.
    std::string name;
    for (std::size_t i = 0; i < token.raw.size(); ++i) {
        if (token.raw[i] == '\\' && i + 1 < token.raw.size() && token.raw[i + 1] == '\\') ++i;
        name += token.raw[i];
    }
    return name;
}

std::string typeName(const ResourceStatement& statement) {
    // The numbers are the positions of the alternatives in ResourceStatement::content, so
    // reordering that variant means changing these cases too. DIALOG and DIALOGEX share one
    // alternative and are told apart by the extended flag.
    switch (statement.content.index()) {
    case 0: return "ICON";
    case 1: return "ACCELERATORS";
    case 2: return "MENU";
    default: return std::get<Dialog>(statement.content).extended ? "DIALOGEX" : "DIALOG";
    }
}

// Quotes keep a name made of digits apart from an id in messages: id 7 prints as 7, the name 7 as
// "7".
std::string nameText(const NameOrId& name) { return name.id ? std::to_string(*name.id) : "\"" + name.name + "\""; }

std::string positionText(const SourcePosition& where) {
    return where.file + "(" + std::to_string(where.line) + "," + std::to_string(where.column) + ")";
}

// A recursive-descent parser over one token cursor. run calls statement until the tokens end;
// statement reads name and type, then hands over to the method for that type, which consumes its
// body up to and including the closing END. Errors go through cursor_.fail, and the code after
// such a call relies on its not returning: several methods would otherwise go on with a null
// pointer or end without a value.
class ScriptParser {
public:
    ScriptParser(const std::vector<Token>& tokens, const FileReader& reader) : cursor_(tokens), reader_(reader) {}

    // Moves the collected statements out, so a parser object is good for one run.
    std::vector<ResourceStatement> run() {
        while (!cursor_.atEnd()) statement();
        return std::move(statements_);
    }

private:
    // Takes the token before checking it, and returns the token rather than its text because
    // callers also need its raw spelling or its position.
    const Token& expectString(std::string_view what) {
        const Token& token = cursor_.next();
        if (token.kind != TokenKind::String)
            cursor_.fail(token, "expected " + std::string(what) + " in quotes, found " + describe(token));
        return token;
    }

    // A resource name: a number, or a name (quoted or not) that the platform keeps in upper case.
    NameOrId resourceName(std::string_view what) {
        // Only peeked at, since a number may be a whole expression and parseWord has to start at
        // its first token.
        const Token& token = cursor_.peek();
        // A quoted name stays a name even if it consists of digits: "1" and 1 are different
        // resources.
        if (token.kind == TokenKind::String) {
            cursor_.next();
            if (token.text.empty()) cursor_.fail(token, std::string(what) + " cannot be an empty string");
            return NameOrId::named(upper(token.text));
        }
        if (token.kind == TokenKind::Identifier && !isOneOf(kBlockWords, token) && !isOneOf(kResourceTypes, token)) {
            cursor_.next();
            return NameOrId::named(upper(token.text));
        }
        if (!startsExpression(token))
            cursor_.fail(token, "expected " + std::string(what) + " (a number or a name), found " + describe(token));
        // The token is still held here, so a zero result is reported at the start of the
        // expression, not after it.
        const std::uint16_t id = parseWord(cursor_, what);
        if (id == 0) cursor_.fail(token, std::string(what) + " cannot be 0: ids start at 1");
        return NameOrId::ordinal(id);
    }

    void statement() {
        const Token& nameToken = cursor_.peek();
        // IconGroup is only a placeholder to fill the variant; the branch for the actual type
        // replaces it. The name token is kept for the duplicate report further down.
        ResourceStatement statement{resourceName("a resource name"), nameToken.where, IconGroup{}};
        const Token& type = cursor_.next();
        if (type.kind != TokenKind::Identifier)
            cursor_.fail(type, "expected a resource type after the name " + nameText(statement.name) + ", found " +
                                   describe(type));
        while (isOneOf(kMemoryOptions, cursor_.peek())) cursor_.next();  // load options mean nothing here
        // The extended flag of a dialog comes from the type word itself and decides which fields
        // the dialog, font and control methods accept.
        if (sameKeyword(type.text, "ICON"))
            statement.content = icon();
        else if (sameKeyword(type.text, "ACCELERATORS"))
            statement.content = accelerators();
        else if (sameKeyword(type.text, "MENU"))
            statement.content = menu();
        else if (sameKeyword(type.text, "DIALOG") || sameKeyword(type.text, "DIALOGEX"))
            statement.content = dialog(sameKeyword(type.text, "DIALOGEX"));
        else
            cursor_.fail(type, "unknown resource type '" + type.text +
                                   "' (expected ICON, ACCELERATORS, MENU, DIALOG or DIALOGEX)");
        // Names need to be unique only within a type, so ICON 1 and MENU 1 can coexist. DIALOG and
        // DIALOGEX share a variant index and thus do collide. As resourceName has upper-cased the
        // names, app and APP count as the same.
        for (const ResourceStatement& earlier : statements_)
            if (earlier.content.index() == statement.content.index() && earlier.name == statement.name)
                cursor_.fail(nameToken, typeName(statement) + " " + nameText(statement.name) +
                                            " is defined twice; the first is at " + positionText(earlier.where));
        statements_.push_back(std::move(statement));
    }

    IconGroup icon() {
        const Token& file = expectString("the icon's file name");
        // The path is resolved against the file in which the string token stands. In an included
        // script that is the included file, not the main one.
        const std::string path = resolveRelative(file.where.file, fileNameOf(file));
        const std::optional<std::string> bytes = reader_(path);
        // Only a missing result means the file could not be read. An empty file goes on to
        // parseIconFile like any other content.
        if (!bytes) cursor_.fail(file, "cannot open icon file \"" + file.raw + "\"");
        try {
            // IconFormatError knows nothing of the script, so it is turned into an error at the
            // file name's token; compileScript has no handler for IconFormatError.
            return parseIconFile(*bytes);
        } catch (const IconFormatError& e) {
            cursor_.fail(file, "\"" + file.raw + "\" is not a usable icon file: " + e.what());
        }
    }

    std::vector<AcceleratorEntry> accelerators() {
        cursor_.expectBlockOpen("to open the accelerator table");
        std::vector<AcceleratorEntry> entries;
        while (!cursor_.isBlockClose()) {
            // Without this test a table that lacks its END would be reported as a bad accelerator
            // key at the end of the script.
            if (cursor_.atEnd()) cursor_.fail(cursor_.peek(), "the accelerator table has no END");
            entries.push_back(acceleratorEntry());
        }
        const Token& close = cursor_.next();
        if (entries.empty()) cursor_.fail(close, "the accelerator table has no entries");
        return entries;
    }

    // Reads one entry: key, command id, then options. "S", 100, VIRTKEY, CONTROL gives key 0x53,
    // command 100 and flags 0x01 | 0x08 = 0x09. Whether the key is valid depends on options that
    // follow it, so its form is remembered and checked at the end.
    AcceleratorEntry acceleratorEntry() {
        enum class KeyForm { Number, Character, ControlCharacter };
        const Token& event = cursor_.peek();
        if (findFlag(kAcceleratorOptions, event))
            cursor_.fail(event, "accelerator option '" + event.text + "' must follow a comma in its entry");
        KeyForm form = KeyForm::Number;
        std::uint16_t key = 0;
        if (event.kind == TokenKind::String) {
            cursor_.next();
            const std::string& text = event.text;
            // A lone ^ has size 1 and is therefore an ordinary character key; it marks a control
            // character only with a second character after it.
            if (text.size() == 1) {
                form = KeyForm::Character;
                // Going through unsigned char keeps bytes above 0x7F in the range 128 to 255. Sign
                // extension would turn 0xE9 into 0xFFE9.
                key = static_cast<unsigned char>(text[0]);
            } else if (text.size() == 2 && text[0] == '^') {
                if (!std::isalpha(static_cast<unsigned char>(text[1])))
                    cursor_.fail(event, "\"" + event.raw + "\" is no control character: put a letter after ^");
                form = KeyForm::ControlCharacter;
                // Control characters lie 0x40 below the upper-case letters: ^C and ^c both give
                // 0x43 - 0x40 = 3.
                key = static_cast<std::uint16_t>(std::toupper(static_cast<unsigned char>(text[1])) - 0x40);
            } else {
                cursor_.fail(event, "an accelerator key is one character, ^ and a letter, or a number; \"" + event.raw +
                                        "\" is none of these");
            }
        } else {
            key = parseWord(cursor_, "the accelerator key");
        }
        cursor_.expectPunctuator(',', "after the accelerator key");
        AcceleratorEntry entry{0, key, parseWord(cursor_, "the command id")};
        // These point at the option tokens rather than being plain flags, so that a conflict can
        // be reported at the word that causes it. The checks wait until all options are read,
        // because options may come in any order.
        const Token* ascii = nullptr;
        const Token* virtKey = nullptr;
        const Token* shiftOrControl = nullptr;
        while (cursor_.takePunctuator(',')) {
            const Token& option = cursor_.next();
            const Flag* flag = findFlag(kAcceleratorOptions, option);
            if (!flag)
                cursor_.fail(option, "unknown accelerator option " + describe(option) +
                                         " (expected VIRTKEY, ASCII, NOINVERT, ALT, SHIFT or CONTROL)");
            if (sameKeyword(option.text, "ASCII")) ascii = &option;
            if (flag->value == kVirtKey) virtKey = &option;
            if (flag->value == kShift || flag->value == kControl) shiftOrControl = &option;
            entry.flags |= flag->value;
        }
        if (ascii && virtKey)
            cursor_.fail(*(ascii->where.column > virtKey->where.column ? ascii : virtKey),
                         "an accelerator is either ASCII or VIRTKEY, not both");
        // ALT is not part of this rule and may be combined with a character key.
        if (shiftOrControl && !virtKey)
            cursor_.fail(*shiftOrControl,
                         shiftOrControl->text + " needs VIRTKEY: a character key already tells its case and control");
        if (virtKey && form == KeyForm::ControlCharacter)
            cursor_.fail(event, "the control character \"" + event.raw + "\" cannot be a VIRTKEY");
        // A virtual key code equals the character code only for upper-case letters and digits. "a"
        // is 0x61, which as a virtual key is VK_NUMPAD1, not the A key. Keys given as numbers are
        // exempt, since they are taken as codes already.
        if (virtKey && form == KeyForm::Character && !std::isupper(key) && !std::isdigit(key))
            cursor_.fail(event,
                         "the virtual key \"" + event.raw +
                             "\" must be an upper-case letter or a digit; other keys are named by their VK_ codes");
        return entry;
    }

    // Commas between options are optional: ", GRAYED, CHECKED" and "GRAYED CHECKED" both give
    // 0x0001 | 0x0008 = 0x0009. The first token that is no option ends the list and is left for
    // the caller, unless a comma came before it, which promises another option.
    std::uint16_t menuOptions() {
        std::uint16_t options = 0;
        while (true) {
            const bool comma = cursor_.takePunctuator(',');
            const Flag* flag = findFlag(kMenuOptions, cursor_.peek());
            if (!flag) {
                if (comma)
                    cursor_.fail(cursor_.peek(),
                                 "unknown menu item option " + describe(cursor_.peek()) +
                                     " (expected CHECKED, GRAYED, INACTIVE, HELP, MENUBREAK or MENUBARBREAK)");
                return options;
            }
            cursor_.next();
            options |= flag->value;
        }
    }

    // Parses items up to and including the closing END; the caller must already have taken the
    // opening BEGIN. `owner` names the menu or popup in messages, so that an error in a nested
    // popup says which one it is in.
    std::vector<MenuItem> menuItems(const std::string& owner) {
        std::vector<MenuItem> items;
        while (!cursor_.isBlockClose()) {
            const Token& keyword = cursor_.next();
            MenuItem item;
            if (sameKeyword(keyword.text, "MENUITEM") && keyword.kind == TokenKind::Identifier) {
                if (cursor_.takeKeyword("SEPARATOR")) {
                    // A separator takes no text, id or options, so those fields keep their
                    // defaults.
                    item.kind = MenuItem::Kind::Separator;
                } else {
                    item.text = expectString("the menu item's text").text;
                    cursor_.expectPunctuator(',', "after the menu item's text");
                    item.id = parseWord(cursor_, "the menu item id");
                    item.options = menuOptions();
                }
            } else if (sameKeyword(keyword.text, "POPUP") && keyword.kind == TokenKind::Identifier) {
                const Token& text = expectString("the popup's text");
                item.kind = MenuItem::Kind::Popup;
                item.text = text.text;
                item.options = menuOptions();
                cursor_.expectBlockOpen("to open the popup's items");
                // Each popup level is another recursive call of menuItems. The guard is made
                // before the call and lives until the popup's items are done, so there is one
                // guard for every open level.
                const NestingGuard nesting(cursor_, keyword);
                item.items = menuItems("the popup \"" + text.raw + "\"");
            } else if (keyword.kind == TokenKind::End) {
                cursor_.fail(keyword, owner + " has no END");
            } else {
                cursor_.fail(keyword, "expected MENUITEM, POPUP or END in " + owner + ", found " + describe(keyword));
            }
            items.push_back(std::move(item));
        }
        // The END is taken before the emptiness check so that the error can point at it. The rule
        // holds for popups as well as for the menu itself.
        const Token& close = cursor_.next();
        if (items.empty()) cursor_.fail(close, owner + " has no items");
        return items;
    }

    std::vector<MenuItem> menu() {
        cursor_.expectBlockOpen("to open the menu");
        return menuItems("the menu");
    }

    Dialog dialog(bool extended) {
        Dialog dialog;
        dialog.extended = extended;
        dialog.x = parseShort(cursor_, "the dialog's x");
        cursor_.expectPunctuator(',', "after the dialog's x");
        dialog.y = parseShort(cursor_, "the dialog's y");
        cursor_.expectPunctuator(',', "after the dialog's y");
        dialog.cx = parseShort(cursor_, "the dialog's width");
        cursor_.expectPunctuator(',', "after the dialog's width");
        dialog.cy = parseShort(cursor_, "the dialog's height");
        // In a plain DIALOG a comma here is left alone, and the option loop then rejects it
        // because it is no identifier.
        if (extended && cursor_.takePunctuator(',')) dialog.helpId = parseExpression(cursor_);
        // Tells whether there was a STYLE statement and, if so, where to report a conflict with
        // it.
        const Token* styleToken = nullptr;
        bool hasCaption = false;
        // Options may come in any order, and a repeated one replaces the earlier value. A script
        // that ends here does not loop forever, because the End token is no identifier and fails
        // the first check.
        while (!cursor_.isBlockOpen()) {
            const Token& option = cursor_.next();
            if (option.kind != TokenKind::Identifier)
                cursor_.fail(option,
                             "expected a dialog option (STYLE, EXSTYLE, CAPTION, FONT, MENU, CLASS) or BEGIN, found " +
                                 describe(option));
            if (sameKeyword(option.text, "STYLE")) {
                styleToken = &option;
                dialog.style = parseStyle(cursor_, 0);
            } else if (sameKeyword(option.text, "EXSTYLE")) {
                dialog.exStyle = parseStyle(cursor_, 0);
            } else if (sameKeyword(option.text, "CAPTION")) {
                dialog.caption = expectString("the dialog's caption").text;
                hasCaption = true;
            } else if (sameKeyword(option.text, "FONT")) {
                dialog.font = font(extended);
            } else if (sameKeyword(option.text, "MENU")) {
                dialog.menu = resourceName("the dialog's menu");
            } else if (sameKeyword(option.text, "CLASS")) {
                // Unlike the menu's name, a quoted class name is kept in the case in which it was
                // written.
                if (cursor_.peek().kind == TokenKind::String)
                    dialog.windowClass = NameOrId::named(cursor_.next().text);
                else
                    dialog.windowClass = NameOrId::ordinal(parseWord(cursor_, "the dialog's class"));
            } else {
                cursor_.fail(option,
                             "expected a dialog option (STYLE, EXSTYLE, CAPTION, FONT, MENU, CLASS) or BEGIN, found " +
                                 describe(option));
            }
        }
        cursor_.next();
        // The style is completed only after all options are read, so their order does not matter.
        // Without STYLE the dialog starts from 0x80880000; a caption makes that 0x80C80000.
        if (!styleToken) dialog.style = kDefaultDialogStyle;
        // As the platform's compiler does: a caption brings its title bar, a font the style that announces it.
        if (hasCaption) dialog.style |= kCaption;
        if (dialog.font) dialog.style |= kSetFont;
        // Since a FONT has just set the bit itself, this catches only a STYLE that asks for it
        // without a FONT. Neither the default style nor kCaption contains 0x40, so styleToken
        // cannot be null here. Adding the bit to the default style would break that.
        if ((dialog.style & kSetFont) && !dialog.font)
            cursor_.fail(*styleToken, "the style has DS_SETFONT but the dialog has no FONT statement");
        while (!cursor_.isBlockClose()) {
            if (cursor_.atEnd()) cursor_.fail(cursor_.peek(), "the dialog has no END");
            dialog.controls.push_back(control(extended));
        }
        cursor_.next();
        if (dialog.controls.size() > 0xFFFF) cursor_.fail(cursor_.peek(), "a dialog holds at most 65535 controls");
        return dialog;
    }

    DialogFont font(bool extended) {
        DialogFont font;
        font.pointSize = parseWord(cursor_, "the font's point size");
        cursor_.expectPunctuator(',', "after the font's point size");
        font.face = expectString("the font's face name").text;
        // Tested before the optional parts, which therefore run only for DIALOGEX. They are
        // positional: a character set needs a weight and an italic flag before it, and what is
        // left out keeps the default from DialogFont.
        if (cursor_.peek().isPunctuator(',') && !extended)
            cursor_.fail(cursor_.peek(), "a FONT's weight, italic flag and character set need DIALOGEX");
        if (cursor_.takePunctuator(',')) font.weight = parseWord(cursor_, "the font's weight");
        // Compared with 0 before narrowing, so any nonzero value becomes 1; a bare cast to 8 bits
        // would turn 256 into 0.
        if (cursor_.takePunctuator(','))
            font.italic = static_cast<std::uint8_t>(parseWord(cursor_, "the font's italic flag") != 0);
        if (cursor_.takePunctuator(',')) {
            const Token& at = cursor_.peek();
            const std::uint16_t charset = parseWord(cursor_, "the font's character set");
            if (charset > 0xFF)
                cursor_.fail(at, "the font's character set " + std::to_string(charset) + " does not fit in 8 bits");
            font.charset = static_cast<std::uint8_t>(charset);
        }
        return font;
    }

    NameOrId controlClass() {
        const Token& token = cursor_.peek();
        // The predefined classes are recognised with or without quotes and in any case, so
        // "button" and BUTTON both give atom 0x80. An unquoted word that is not among them goes on
        // to parseWord as a number.
        if (token.kind == TokenKind::String || token.kind == TokenKind::Identifier) {
            for (const ClassName& known : kClassNames)
                if (sameKeyword(token.text, known.name)) {
                    cursor_.next();
                    return NameOrId::ordinal(known.atom);
                }
            if (token.kind == TokenKind::String) {
                cursor_.next();
                if (token.text.empty()) cursor_.fail(token, "a control's class cannot be an empty string");
                return NameOrId::named(token.text);  // a class the program registers itself
            }
        }
        return NameOrId::ordinal(parseWord(cursor_, "the control's class"));
    }

    // Handles two layouts. CONTROL has text, id, class, style and then the geometry; the other
    // keywords have an optional text, id, geometry and then an optional style. Both may end with
    // an extended style and, in DIALOGEX, a help id.
    DialogControl control(bool extended) {
        const Token& keyword = cursor_.next();
        DialogControl control;
        const std::uint32_t always = kChild | kVisible;
        auto comma = [&](std::string_view after) {
            cursor_.expectPunctuator(',', "after the control's " + std::string(after));
        };
        auto geometry = [&] {
            control.x = parseShort(cursor_, "the control's x");
            comma("x");
            control.y = parseShort(cursor_, "the control's y");
            comma("y");
            control.cx = parseShort(cursor_, "the control's width");
            comma("width");
            control.cy = parseShort(cursor_, "the control's height");
        };
        // DIALOGEX ids use the full 32 bits, while parseWord holds those of a plain DIALOG to 16.
        auto id = [&] { control.id = extended ? parseExpression(cursor_) : parseWord(cursor_, "the control id"); };
        const bool generic = keyword.kind == TokenKind::Identifier && sameKeyword(keyword.text, "CONTROL");
        const ControlKind* kind = nullptr;
        for (const ControlKind& k : kControlKinds)
            if (keyword.kind == TokenKind::Identifier && sameKeyword(keyword.text, k.keyword)) kind = &k;
        // Past this check `kind` is non-null for every statement other than CONTROL, which the
        // else branch below relies on when it dereferences it.
        if (!generic && !kind) {
            if (keyword.kind == TokenKind::End) cursor_.fail(keyword, "the dialog has no END");
            cursor_.fail(keyword,
                         "expected a control statement (LTEXT, RTEXT, CTEXT, GROUPBOX, PUSHBUTTON, "
                         "DEFPUSHBUTTON, CHECKBOX, AUTOCHECKBOX, RADIOBUTTON, AUTORADIOBUTTON, COMBOBOX, "
                         "EDITTEXT, LISTBOX, CONTROL) or END, found " +
                             describe(keyword));
        }
        if (generic) {
            // A number instead of a string refers to a resource, such as the icon that a static
            // control shows.
            if (cursor_.peek().kind == TokenKind::String)
                control.text = NameOrId::named(cursor_.next().text);
            else
                control.text = NameOrId::ordinal(parseWord(cursor_, "the control's text"));
            comma("text");
            id();
            comma("id");
            control.windowClass = controlClass();
            comma("class");
            control.style = parseStyle(cursor_, always);
            comma("style");
            geometry();
        } else {
            control.windowClass = NameOrId::ordinal(kind->atom);
            if (kind->hasText) {
                control.text = NameOrId::named(expectString("the control's text").text);
                comma("text");
            }
            id();
            comma("id");
            geometry();
            // The defaults go into parseStyle as its starting value instead of being or-ed in
            // afterwards. For PUSHBUTTON that value is 0x40000000 | 0x10000000 | 0x00010000 =
            // 0x50010000.
            control.style = always | kind->style;
            if (cursor_.takePunctuator(',')) control.style = parseStyle(cursor_, control.style);
        }
        // With the keyword statements the first extra comma has already been used for the style,
        // so an extended style can be given only after a style.
        if (cursor_.takePunctuator(',')) control.exStyle = parseStyle(cursor_, 0);
        if (cursor_.peek().isPunctuator(',')) {
            if (!extended) cursor_.fail(cursor_.peek(), "a control's help id needs DIALOGEX");
            cursor_.next();
            control.helpId = parseExpression(cursor_);
        }
        return control;
    }

    TokenCursor cursor_;
    // Held by reference, so the reader must outlive the parser.
    const FileReader& reader_;
    // In script order, which compileScript keeps for its output; statement also searches it for
    // duplicates.
    std::vector<ResourceStatement> statements_;
};

}  // namespace

// The parser lives only for this call, so the references it keeps need to last no longer than the
// arguments do.
std::vector<ResourceStatement> parseScript(const std::vector<Token>& tokens, const FileReader& reader) {
    return ScriptParser(tokens, reader).run();
}

}  // namespace resource_compiler
