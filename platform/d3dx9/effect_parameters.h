// The values of an effect's parameters, and the handles that name them.
// A handle is the parameter's name as a string the effect owns; any other
// string is looked up by name, so programs may pass names where handles go.
#pragma once

#include <d3dx9.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/shader/shader_compiler.h"

namespace platform::d3dx9 {

class EffectParameters {
public:
    explicit EffectParameters(std::vector<shader::Parameter> parameters);
    ~EffectParameters();
    EffectParameters(const EffectParameters&) = delete;
    EffectParameters& operator=(const EffectParameters&) = delete;

    std::size_t size() const { return slots_.size(); }
    const shader::Parameter& description(std::size_t index) const { return slots_[index].description; }
    D3DXHANDLE handle(std::size_t index) const { return slots_[index].description.name.c_str(); }

    // A handle this object gave out, or else a name; empty when neither.
    std::optional<std::size_t> find(D3DXHANDLE handleOrName) const;
    std::optional<std::size_t> findByName(std::string_view name) const;

    // Numeric parameters: elements, then rows, then columns (empty for objects).
    std::span<float> values(std::size_t index) { return slots_[index].values; }
    std::span<const float> values(std::size_t index) const { return slots_[index].values; }
    bool isNumeric(std::size_t index) const;
    bool isTexture(std::size_t index) const;

    IDirect3DBaseTexture9* texture(std::size_t index) const { return slots_[index].texture; }
    // Holds a reference to `texture` (null allowed) and drops the old one.
    void setTexture(std::size_t index, IDirect3DBaseTexture9* texture);
    // Lets go of default-pool textures, which must be gone before a device reset.
    void releaseDefaultPoolTextures();

private:
    struct Slot {
        shader::Parameter description;
        std::vector<float> values;
        IDirect3DBaseTexture9* texture = nullptr;
    };

    std::vector<Slot> slots_;
    std::unordered_map<const char*, std::size_t> byHandle_;
    std::unordered_map<std::string_view, std::size_t> byName_;
};

}  // namespace platform::d3dx9
