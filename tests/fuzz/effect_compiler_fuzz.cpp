// The effect compiler (preprocessor, parser, checker and lowering) on
// arbitrary source. Every include resolves: "self.fxh" to the input itself,
// so that recursive includes are reached, any other name to a small header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/shader/shader_compiler.h"

namespace {

class FuzzLoader final : public platform::shader::FileLoader {
public:
    explicit FuzzLoader(std::string_view source) : source_(source) {}
    std::optional<std::string> load(const std::string& path) override {
        if (path.ends_with("self.fxh")) return std::string(source_);
        return std::string("#define INCLUDED 1\nfloat4 IncludedColour = {1, 0.5, 0, 1};\n");
    }

private:
    std::string_view source_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    FuzzLoader loader(source);
    platform::shader::CompileOptions options;
    options.fileName = "fuzz/effect.fx";
    options.macros = {{"FUZZ", "1"}};
    options.loader = &loader;
    const platform::shader::CompileResult result = platform::shader::compileEffect(source, options);
    if (!result.success && result.messages.empty()) std::abort();  // a failure must say why
    return 0;
}
