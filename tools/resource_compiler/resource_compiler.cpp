// The compiler's surface (see resource_compiler.h): preprocess, parse,
// encode each statement.
#include "tools/resource_compiler/resource_compiler.h"

#include <new>

#include "tools/resource_compiler/encoders.h"
#include "tools/resource_compiler/preprocessor.h"
#include "tools/resource_compiler/script_parser.h"

namespace resource_compiler {
namespace {

// Icon images are numbered across the whole script, from 1.
void addIcon(std::vector<CompiledResource>& out, const ResourceStatement& statement, const IconGroup& group,
             std::uint32_t& nextIconId) {
    // The highest id is 65535, so the next free id may reach 0x10000 but not pass it: from
    // nextIconId 1, 65535 images give exactly 0x10000 and are accepted, one more is not. Checking
    // first keeps the 16-bit casts below from wrapping.
    if (nextIconId + group.images.size() > 0x10000)
        throw ScriptError(statement.where, "the script's icons hold more than 65535 images");
    const auto firstId = static_cast<std::uint16_t>(nextIconId);
    // The directory must be encoded with the id the loop below starts counting from, or group and
    // images would not match: three images from 5 on become 5, 6 and 7.
    out.push_back({ResourceType::GroupIcon, statement.name, encodeIconDirectory(group, firstId)});
    for (const IconImage& image : group.images) {
        const std::vector<std::uint8_t> bytes(image.data.begin(), image.data.end());
        out.push_back({ResourceType::Icon, NameOrId::ordinal(static_cast<std::uint16_t>(nextIconId++)), bytes});
    }
}

}  // namespace

CompileResult compileScript(const std::string& path, const FileReader& reader) {
    CompileResult result;
    try {
        const std::vector<ResourceStatement> statements = parseScript(preprocess(path, reader), reader);
        std::uint32_t nextIconId = 1;
        for (const ResourceStatement& statement : statements) {
            // The last branch takes whatever is left for a Dialog. A new alternative in the
            // variant needs its own branch, or std::get throws std::bad_variant_access, which no
            // handler here catches.
            if (const auto* group = std::get_if<IconGroup>(&statement.content))
                addIcon(result.resources, statement, *group, nextIconId);
            else if (const auto* entries = std::get_if<std::vector<AcceleratorEntry>>(&statement.content))
                result.resources.push_back({ResourceType::Accelerator, statement.name, encodeAccelerators(*entries)});
            else if (const auto* items = std::get_if<std::vector<MenuItem>>(&statement.content))
                result.resources.push_back({ResourceType::Menu, statement.name, encodeMenu(*items)});
            else
                result.resources.push_back(
                    {ResourceType::Dialog, statement.name, encodeDialog(std::get<Dialog>(statement.content))});
        }
    } catch (const ScriptError& e) {
        // Resources encoded before the error are dropped, so a caller never gets part of a script
        // together with an error.
        result.resources.clear();
        result.error = e.diagnostic();
    } catch (const std::bad_alloc&) {
        result.resources.clear();
        result.error = Diagnostic{SourcePosition{path, 1, 1}, "out of memory while compiling the script"};
    }
    return result;
}

}  // namespace resource_compiler
