// The registry file's parser and its location. The file is plain text:
//
//   ; comment (also lines starting with #)
//   [HKEY_LOCAL_MACHINE\Software\Graphics SDK]
//   Samples Path = /opt/graphics-sdk
//   Count = dword:0000002a
//   @ = default value of the key
//
// A section names a key: a root (HKEY_LOCAL_MACHINE or HKLM, HKEY_CURRENT_USER
// or HKCU, HKEY_CLASSES_ROOT or HKCR, HKEY_USERS or HKU) and a path below it.
// Key paths and value names ignore letter case; whitespace around names and
// values is trimmed. A value in double quotes keeps its spaces (and is always a
// string); dword:HEX (one to eight hex digits) is a REG_DWORD; anything else
// is a REG_SZ, backslashes included. "@" names the key's default value. A key
// exists when its section, or a section below it, exists. Repeated sections
// merge and a repeated value keeps its last line. Malformed lines are skipped
// with a debug-output line naming file(line).
#include "platform/kernel/registry_file.h"

#include <winbase.h>
#include <winreg.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::kernel {
namespace {

struct RootName {
    std::string_view longName;
    std::string_view shortName;
};

constexpr RootName kRootNames[] = {
    {"hkey_local_machine", "hklm"},
    {"hkey_current_user", "hkcu"},
    {"hkey_classes_root", "hkcr"},
    {"hkey_users", "hku"},
};

std::string_view trim(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string lowerAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

bool isQuoted(std::string_view text) { return text.size() >= 2 && text.front() == '"' && text.back() == '"'; }

RegistryValue stringValue(std::string_view text) {
    RegistryValue value{REG_SZ, {}};
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);
    return value;
}

std::optional<RegistryValue> dwordValue(std::string_view hex) {
    DWORD number = 0;
    if (hex.empty() || hex.size() > 8) return std::nullopt;
    const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), number, 16);
    if (error != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
    RegistryValue value{REG_DWORD, {}};
    for (int shift = 0; shift < 32; shift += 8) value.data.push_back(static_cast<BYTE>(number >> shift));
    return value;
}

void reportMalformed(std::string_view fileName, int line, std::string_view problem) {
    std::ostringstream message;
    message << fileName << '(' << line << "): skipped malformed registry line: " << problem;
    OutputDebugStringA(message.str().c_str());
}

}  // namespace

std::optional<std::string> foldedRootName(std::string_view rootName) {
    const std::string folded = lowerAscii(trim(rootName));
    for (const RootName& root : kRootNames)
        if (folded == root.longName || folded == root.shortName) return std::string(root.longName);
    return std::nullopt;
}

std::string foldKeyPath(std::string_view path) {
    std::string folded;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find('\\', begin);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = trim(path.substr(begin, end - begin));
        if (!component.empty()) {
            if (!folded.empty()) folded += '\\';
            folded += lowerAscii(component);
        }
        begin = end + 1;
    }
    return folded;
}

RegistryFile RegistryFile::parse(std::string_view text, std::string_view fileName) {
    RegistryFile file;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a UTF-8 mark some editors add

    std::map<std::string, RegistryValue>* section = nullptr;
    bool inBadSection = false;  // its values are dropped without a line each
    int lineNumber = 0;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim(text.substr(begin, end - begin));
        begin = end + 1;
        ++lineNumber;

        if (line.empty() || line.front() == ';' || line.front() == '#') continue;

        if (line.front() == '[') {
            section = nullptr;
            inBadSection = true;
            if (line.back() != ']') {
                reportMalformed(fileName, lineNumber, "section without closing ']'");
                continue;
            }
            const std::string folded = foldKeyPath(line.substr(1, line.size() - 2));
            const std::string rootName = folded.substr(0, folded.find('\\'));
            const std::optional<std::string> root = foldedRootName(rootName);
            if (!root) {
                reportMalformed(fileName, lineNumber, "unknown root key '" + rootName + "'");
                continue;
            }
            section = &file.keys_[*root + folded.substr(rootName.size())];
            inBadSection = false;
            continue;
        }

        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            reportMalformed(fileName, lineNumber, "expected 'name = value'");
            continue;
        }
        if (section == nullptr) {
            if (!inBadSection) reportMalformed(fileName, lineNumber, "value before any section");
            continue;
        }
        std::string_view name = trim(line.substr(0, equals));
        if (isQuoted(name)) name = name.substr(1, name.size() - 2);
        if (name.empty()) {
            reportMalformed(fileName, lineNumber, "value without a name");
            continue;
        }
        const std::string_view data = trim(line.substr(equals + 1));
        std::optional<RegistryValue> value;
        if (isQuoted(data)) {
            value = stringValue(data.substr(1, data.size() - 2));
        } else if (!data.empty() && data.front() == '"') {
            reportMalformed(fileName, lineNumber, "unterminated quoted value");
            continue;
        } else if (lowerAscii(data.substr(0, 6)) == "dword:") {
            value = dwordValue(data.substr(6));
            if (!value) {
                reportMalformed(fileName, lineNumber, "dword needs one to eight hex digits");
                continue;
            }
        } else {
            value = stringValue(data);
        }
        (*section)[name == "@" ? std::string() : lowerAscii(name)] = std::move(*value);
    }
    return file;
}

bool RegistryFile::hasKey(const std::string& foldedKey) const {
    if (keys_.count(foldedKey) != 0) return true;
    const std::string childPrefix = foldedKey + '\\';
    auto child = keys_.lower_bound(childPrefix);
    return child != keys_.end() && child->first.starts_with(childPrefix);
}

const RegistryValue* RegistryFile::findValue(const std::string& foldedKey, std::string_view valueName) const {
    auto key = keys_.find(foldedKey);
    if (key == keys_.end()) return nullptr;
    const std::string folded = valueName == "@" ? std::string() : lowerAscii(valueName);
    auto value = key->second.find(folded);
    return value == key->second.end() ? nullptr : &value->second;
}

std::string registryFilePath() {
    const auto variable = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value == nullptr ? std::string() : std::string(value);
    };
    if (std::string path = variable("WINLAYER_REGISTRY"); !path.empty()) return path;
    std::string config = variable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is to be ignored, as the base-directory rules say.
    if (config.empty() || config.front() != '/') {
        const std::string home = variable("HOME");
        if (home.empty()) return {};
        config = home + "/.config";
    }
    return config + "/winlayer/registry.ini";
}

std::shared_ptr<const RegistryFile> loadRegistryFile() {
    const std::string path = registryFilePath();
    if (path.empty()) return nullptr;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        OutputDebugStringA((path + ": the registry file cannot be read").c_str());
        return nullptr;
    }
    return std::make_shared<const RegistryFile>(RegistryFile::parse(text.str(), path));
}

}  // namespace platform::kernel
