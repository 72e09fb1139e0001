// The C++ source that carries compiled resources into a program (see
// resource_compiler.h): each resource's bytes as an array, registered with
// platform::user::registerResource by compiled_resources::registerAll, which
// a static initialiser runs before main.
#include <cctype>
#include <cstdio>
#include <sstream>

#include "tools/resource_compiler/resource_compiler.h"

namespace resource_compiler {
namespace {

const char* typeName(ResourceType type) {
    switch (type) {
    case ResourceType::Icon: return "Icon";
    case ResourceType::Menu: return "Menu";
    case ResourceType::Dialog: return "Dialog";
    case ResourceType::Accelerator: return "Accelerator";
    case ResourceType::GroupIcon: return "GroupIcon";
    }
    return "";
}

// A C string literal with every byte outside letters, digits and a few
// safe marks written as an octal escape, so any name survives.
std::string cString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '_' || c == ' ' || c == '.' || c == '-') {
            out += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out += escape;
        }
    }
    return out + "\"";
}

}  // namespace

std::string registrationSource(const std::vector<CompiledResource>& resources, std::string_view scriptName) {
    std::ostringstream out;
    out << "// The resources of " << scriptName << ", compiled by tools/resource_compiler.\n"
        << "// Generated at build time: change the script, not this file.\n"
        << "#include <cstddef>\n#include <vector>\n\n"
        << "#include \"platform/user/resource_table.h\"\n"
        << "#include \"tools/resource_compiler/compiled_resources.h\"\n\n"
        << "namespace {\n\n"
        << "template <std::size_t N>\n"
        << "std::vector<std::byte> bytesOf(const unsigned char (&data)[N]) {\n"
        << "    return std::vector<std::byte>(reinterpret_cast<const std::byte*>(data),\n"
        << "                                  reinterpret_cast<const std::byte*>(data) + N);\n"
        << "}\n\n";
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const std::vector<std::uint8_t>& data = resources[i].data;
        if (data.empty()) continue;  // registered as an empty vector: C++ has no empty arrays
        out << "const unsigned char kResource" << i << "[" << data.size() << "] = {";
        for (std::size_t k = 0; k < data.size(); ++k)
            out << (k % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(data[k]) << ",";
        out << "\n};\n";
    }
    out << "\n}  // namespace\n\n"
        << "void compiled_resources::registerAll() {\n"
        << "    using platform::user::ResourceType;\n";
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const CompiledResource& resource = resources[i];
        const std::string name = resource.name.id ? "MAKEINTRESOURCEA(" + std::to_string(*resource.name.id) + ")"
                                                  : cString(resource.name.name);
        out << "    platform::user::registerResource(ResourceType::" << typeName(resource.type) << ", " << name;
        if (resources[i].data.empty())
            out << ", {});\n";
        else
            out << ", bytesOf(kResource" << i << "));\n";
    }
    out << "}\n\n"
        << "namespace {\n"
        << "// In place before main, as a module's resources are once it is loaded.\n"
        << "const bool kRegistered = (compiled_resources::registerAll(), true);\n"
        << "}  // namespace\n";
    return out.str();
}

}  // namespace resource_compiler
