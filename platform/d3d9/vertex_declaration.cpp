// Vertex declarations: checked once when made, so a draw can trust the layout.
#include "platform/d3d9/vertex_declaration.h"

#include <cstring>

#include "platform/d3d9/call_report.h"
#include "platform/d3d9/device_state.h"
#include "platform/kernel/interface_query.h"

namespace platform::d3d9 {

// Checks an element array given by the program and keeps it in two forms: the D3D elements for
// GetDeclaration and the converted layout for the engine. readElements reports the first problem
// as text, and an empty string means success. Its output lacks the end marker while the
// constructor expects one, so the marker has to be appended in between. The constructor checks
// nothing itself and relies on readElements having passed the elements.
std::string VertexDeclaration::readElements(const D3DVERTEXELEMENT9* elements, std::vector<D3DVERTEXELEMENT9>& out) {
    out.clear();
    // The bound is inclusive: MAXD3DDECLLENGTH real elements may be followed by one more entry,
    // the end marker. Nothing after the marker is read.
    for (int i = 0; i <= MAXD3DDECLLENGTH; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        if (e.Stream == 0xFF) {
            if (e.Type != D3DDECLTYPE_UNUSED)
                return "element " + std::to_string(i) + " on stream 0xFF is not D3DDECL_END";
            return {};
        }
        const std::string where = "element " + std::to_string(i) + ": ";
        if (e.Stream >= kStreamCount) return where + "stream " + std::to_string(e.Stream) + " does not exist";
        // D3DDECLTYPE_UNUSED follows the last real type, so this also refuses the end marker's
        // type on an ordinary stream.
        if (e.Type >= D3DDECLTYPE_UNUSED) return where + "type " + std::to_string(e.Type) + " does not exist";
        // The caps' DeclTypes leave the 10-bit packed types out: vertex fetch does not read them.
        if (e.Type == D3DDECLTYPE_UDEC3 || e.Type == D3DDECLTYPE_DEC3N)
            return where + "type " + std::to_string(e.Type) + " (10-bit packed) is not read by this device";
        if (e.Method != D3DDECLMETHOD_DEFAULT) return where + "only D3DDECLMETHOD_DEFAULT is implemented";
        if (e.Usage > D3DDECLUSAGE_SAMPLE) return where + "usage " + std::to_string(e.Usage) + " does not exist";
        if (e.Offset % 4 != 0) return where + "offset " + std::to_string(e.Offset) + " is not a multiple of 4";
        for (const D3DVERTEXELEMENT9& earlier : out) {
            // The pair must be unique across all streams: texture coordinate 0 on stream 0 and
            // again on stream 1 is refused, while indices 0 and 1 may stand together.
            if (earlier.Usage == e.Usage && earlier.UsageIndex == e.UsageIndex) {
                return where + "usage " + std::to_string(e.Usage) + " index " + std::to_string(e.UsageIndex) +
                       " is given twice";
            }
        }
        // After a failure `out` still holds the elements before the bad one, so use it only when
        // the returned text is empty.
        out.push_back(e);
    }
    return "no D3DDECL_END within " + std::to_string(MAXD3DDECLLENGTH) + " elements";
}

VertexDeclaration::VertexDeclaration(Device& device, std::vector<D3DVERTEXELEMENT9> elements)
    : DeviceObject(device, false, 1), elements_(std::move(elements)) {
    for (const D3DVERTEXELEMENT9& e : elements_) {
        // The marker stays in elements_ for GetDeclaration but must not reach the layout as an
        // element.
        if (e.Stream == 0xFF) break;
        layout_.push_back(raster::VertexElement{e.Stream, e.Offset, static_cast<D3DDECLTYPE>(e.Type),
                                                static_cast<D3DDECLUSAGE>(e.Usage), e.UsageIndex});
    }
}

HRESULT VertexDeclaration::QueryInterface(REFIID riid, void** ppvObj) {
    return kernel::answerQuery(
        "IDirect3DVertexDeclaration9::QueryInterface",
        static_cast<IUnknown*>(static_cast<IDirect3DVertexDeclaration9*>(this)),
        {kernel::answer(IID_IDirect3DVertexDeclaration9, static_cast<IDirect3DVertexDeclaration9*>(this))}, riid,
        ppvObj);
}

HRESULT VertexDeclaration::GetDevice(IDirect3DDevice9** ppDevice) {
    return getDevice(ppDevice, "IDirect3DVertexDeclaration9::GetDevice");
}

// The count is only written, not read as a capacity, so the array must have room for every element
// and the marker: two elements need three entries.
HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) {
    if (pNumElements == nullptr) {
        return failCall(D3DERR_INVALIDCALL, "IDirect3DVertexDeclaration9::GetDeclaration", "null count pointer");
    }
    // With no array the call only tells the count (the end marker included).
    if (pElement != nullptr) std::memcpy(pElement, elements_.data(), elements_.size() * sizeof(D3DVERTEXELEMENT9));
    *pNumElements = static_cast<UINT>(elements_.size());
    return D3D_OK;
}

}  // namespace platform::d3d9
