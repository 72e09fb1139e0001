// The registry as the platform keeps it here: one plain text file, parsed into
// keys and values (format and location in registry_file.cpp). The Reg*
// functions read it; nothing writes it.
#pragma once

#include <windef.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::kernel {

struct RegistryValue {
    DWORD type = 0;          // REG_SZ or REG_DWORD
    std::vector<BYTE> data;  // REG_SZ includes its terminator; REG_DWORD is 4 bytes, little end first
};

// Key paths are compared folded: the root's long name, then each component,
// all in lower case and joined by '\' ("hkey_local_machine\software\graphics sdk").
std::string foldKeyPath(std::string_view path);

// The folded long name of a root ("HKLM" and "HKEY_LOCAL_MACHINE" give
// "hkey_local_machine"), or nothing for an unknown root.
std::optional<std::string> foldedRootName(std::string_view rootName);

class RegistryFile {
public:
    // Parses the text of a registry file. Malformed lines are skipped, each with
    // one debug-output line "fileName(line): ...".
    static RegistryFile parse(std::string_view text, std::string_view fileName);

    // True when the key has a section of its own or a section below it.
    bool hasKey(const std::string& foldedKey) const;
    // The named value of a key; an empty name is the key's default value ("@").
    const RegistryValue* findValue(const std::string& foldedKey, std::string_view valueName) const;

private:
    std::map<std::string, std::map<std::string, RegistryValue>> keys_;
};

// Where the registry file is looked for: $WINLAYER_REGISTRY, else
// ${XDG_CONFIG_HOME:-$HOME/.config}/winlayer/registry.ini. Empty when neither
// variable names a place.
std::string registryFilePath();

// Reads and parses the registry file now; null when there is none.
std::shared_ptr<const RegistryFile> loadRegistryFile();

}  // namespace platform::kernel
