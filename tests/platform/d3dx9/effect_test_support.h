// Helpers of the effect tests: effects built from source on a device, the
// compiled programs of a pass (so tests read register and slot numbers from
// the compiler instead of guessing them), and a scratch directory for files.
#pragma once

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/d3dx9/effect.h"
#include "platform/shader/shader_compiler.h"

namespace effect_test {

// Builds compiler output and effects from source strings, looks things up in the result and
// manages files on disk for the effect tests. A test either inspects an EffectDescription, going
// from compileOrThrow through passOf to the programs of a pass and then to uniformOf or
// samplerSlotOf, or gets a live effect from makeEffect, which compiles the same way. Whatever
// fails or is not found throws, so a broken fixture stops the test with a message instead of
// handing back an empty result.
inline platform::shader::EffectDescription compileOrThrow(std::string_view source,
                                                          const std::string& fileName = "test.fx") {
    platform::shader::CompileOptions options;
    options.fileName = fileName;
    platform::shader::CompileResult result = platform::shader::compileEffect(source, options);
    if (!result.success) throw std::runtime_error("fixture does not compile:\n" + result.messages);
    return std::move(result.effect);
}

// Owns one reference to an effect and gives it back at the end of the test.
struct EffectPtr {
    ID3DXEffect* effect = nullptr;
    EffectPtr() = default;
    explicit EffectPtr(ID3DXEffect* e) : effect(e) {}
    // Copying is deleted because two owners would each call Release for the one reference.
    EffectPtr(const EffectPtr&) = delete;
    EffectPtr& operator=(const EffectPtr&) = delete;
    ~EffectPtr() { reset(); }
    // Clearing the pointer makes a second reset, or the destructor after it, do nothing.
    void reset() {
        if (effect != nullptr) effect->Release();
        effect = nullptr;
    }
    ID3DXEffect* operator->() const { return effect; }
    explicit operator bool() const { return effect != nullptr; }
};

inline EffectPtr makeEffect(IDirect3DDevice9* device, std::string_view source) {
    ID3DXEffect* effect = nullptr;
    std::string error;
    const HRESULT hr = platform::d3dx9::createEffect(device, compileOrThrow(source), &effect, &error);
    if (FAILED(hr)) throw std::runtime_error("createEffect failed: " + error);
    // Returned as a temporary, so the deleted copy constructor is not needed.
    return EffectPtr(effect);
}

// The result points into `effect`, so keep the description in a variable; a temporary would leave
// it dangling.
inline const platform::shader::Pass& passOf(const platform::shader::EffectDescription& effect,
                                            std::string_view technique, std::size_t pass) {
    for (const auto& t : effect.techniques) {
        // at() throws std::out_of_range when the pass index is too large.
        if (t.name == technique) return t.passes.at(pass);
    }
    throw std::runtime_error("no technique " + std::string(technique));
}

// Returns a reference into `program`, valid only while the description holding it lives.
inline const platform::shader::UniformBinding& uniformOf(const platform::shader::Program& program,
                                                         std::string_view name) {
    for (const auto& u : program.uniforms) {
        if (u.name == name) return u;
    }
    throw std::runtime_error(program.entryPoint + " reads no uniform " + std::string(name));
}

inline int samplerSlotOf(const platform::shader::Program& program, std::string_view name) {
    for (const auto& s : program.samplers) {
        if (s.name == name) return s.slot;
    }
    throw std::runtime_error(program.entryPoint + " uses no sampler " + std::string(name));
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh directory below the test's working directory, removed afterwards.
class ScratchDirectory {
public:
    // The name alone picks the directory, so two live objects with equal names would delete each
    // other's files.
    explicit ScratchDirectory(const std::string& name) : path_(std::filesystem::current_path() / ("scratch_" + name)) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDirectory() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::string write(const std::string& relative, std::string_view content) const {
        const std::filesystem::path file = path_ / relative;
        // `relative` may name subdirectories: "a/b.fx" creates "a" first.
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream closes at the end of this statement, so the content is flushed
        // before the path is returned.
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }
    // Only builds the path; nothing is created, so it can also name a file that does not exist.
    std::string path(const std::string& relative) const { return (path_ / relative).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace effect_test
