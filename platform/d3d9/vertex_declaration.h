// A vertex declaration: the elements the program gave, kept to hand back by
// GetDeclaration, and the same layout as the engine reads it.
#pragma once

#include <d3d9.h>

#include <span>
#include <string>
#include <vector>

#include "platform/d3d9/device_object.h"
#include "platform/raster/raster.h"

namespace platform::d3d9 {

class VertexDeclaration final : public IDirect3DVertexDeclaration9, public DeviceObject {
public:
    // `elements` ends with its D3DDECL_END entry.
    VertexDeclaration(Device& device, std::vector<D3DVERTEXELEMENT9> elements);

    // The elements up to (not including) the end marker, or a message saying
    // what is wrong with them: a missing end, an unknown type, method or
    // usage, a stream the device lacks, or a usage given twice.
    static std::string readElements(const D3DVERTEXELEMENT9* elements, std::vector<D3DVERTEXELEMENT9>& out);

    const std::vector<raster::VertexElement>& layout() const { return layout_; }

    HRESULT QueryInterface(REFIID riid, void** ppvObj) override;
    ULONG AddRef() override { return addExternalRef(); }
    ULONG Release() override { return releaseExternalRef(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) override;

private:
    std::vector<D3DVERTEXELEMENT9> elements_;  // with the end marker
    std::vector<raster::VertexElement> layout_;
};

}  // namespace platform::d3d9
