// Parameter storage for effects: values start from the file's defaults, and
// texture parameters hold a reference to what was set.
#include "platform/d3dx9/effect_parameters.h"

#include <algorithm>

namespace platform::d3dx9 {

// Builds one slot per parameter, then two indexes over the finished slots: one keyed by the
// address of a slot's name, which is the handle callers hold, and one keyed by its text. Numeric
// slots start at zero with the defaults copied over them. Each slot owns one reference to its
// texture, given up on replacement, on release of default-pool textures or in the destructor.
EffectParameters::EffectParameters(std::vector<shader::Parameter> parameters) {
    slots_.reserve(parameters.size());
    for (shader::Parameter& parameter : parameters) {
        Slot slot;
        slot.description = std::move(parameter);
        const shader::Parameter& d = slot.description;
        if (d.cls != shader::ParameterClass::Object && d.cls != shader::ParameterClass::Struct) {
            // Dimensions below one count as one, so a plain 4 by 4 matrix with elements 0 gets 1 *
            // 4 * 4 = 16 floats.
            const std::size_t count = static_cast<std::size_t>(std::max(d.elements, 1)) *
                                      static_cast<std::size_t>(std::max(d.rows, 1)) *
                                      static_cast<std::size_t>(std::max(d.columns, 1));
            slot.values.assign(count, 0.0f);
            // A short default leaves the remaining floats zero, and a longer one is cut at count.
            std::copy_n(d.defaultValue.begin(), std::min(count, d.defaultValue.size()), slot.values.begin());
        } else if (d.cls == shader::ParameterClass::Struct) {
            // A structure's members, flattened in order, as its programs read them.
            slot.values = d.defaultValue;
        }
        slots_.push_back(std::move(slot));
    }
    // The vector no longer changes, so the names' storage is stable from here on.
    for (std::size_t k = 0; k < slots_.size(); ++k) {
        // This map compares pointers, not characters. Short strings may sit inside the string
        // object, so moving a slot after this would break both maps' keys.
        byHandle_.emplace(slots_[k].description.name.c_str(), k);
        byName_.emplace(slots_[k].description.name, k);
    }
}

EffectParameters::~EffectParameters() {
    for (Slot& slot : slots_) {
        if (slot.texture != nullptr) slot.texture->Release();
    }
}

std::optional<std::size_t> EffectParameters::find(D3DXHANDLE handleOrName) const {
    if (handleOrName == nullptr) return std::nullopt;
    // The address is tried before any character is read; on a miss the argument must be a
    // readable, null-terminated string.
    if (auto it = byHandle_.find(handleOrName); it != byHandle_.end()) return it->second;
    return findByName(handleOrName);
}

std::optional<std::size_t> EffectParameters::findByName(std::string_view name) const {
    if (auto it = byName_.find(name); it != byName_.end()) return it->second;
    return std::nullopt;
}

bool EffectParameters::isNumeric(std::size_t index) const { return !slots_[index].values.empty(); }

bool EffectParameters::isTexture(std::size_t index) const {
    return slots_[index].description.base == shader::ParameterBase::Texture;
}

void EffectParameters::setTexture(std::size_t index, IDirect3DBaseTexture9* texture) {
    Slot& slot = slots_[index];
    // Taking the new reference first keeps the texture alive when the slot already holds the same
    // one as its last reference.
    if (texture != nullptr) texture->AddRef();
    if (slot.texture != nullptr) slot.texture->Release();
    slot.texture = texture;
}

void EffectParameters::releaseDefaultPoolTextures() {
    for (Slot& slot : slots_) {
        // The type test makes the cast below valid, since only plain 2D textures are
        // IDirect3DTexture9.
        if (slot.texture == nullptr || slot.texture->GetType() != D3DRTYPE_TEXTURE) continue;
        auto* texture = static_cast<IDirect3DTexture9*>(slot.texture);
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(texture->GetLevelDesc(0, &desc)) && desc.Pool == D3DPOOL_DEFAULT) {
            slot.texture->Release();
            // Without the null, the destructor or the next setTexture would release the texture
            // again.
            slot.texture = nullptr;
        }
    }
}

}  // namespace platform::d3dx9
