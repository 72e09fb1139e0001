// The X file reader on arbitrary bytes, text and binary: a clean status and
// message or a mesh whose triangles, materials and adjacency stay in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/d3dx9/xfile_reader.h"
#include "platform/kernel/debug_output.h"

using namespace platform::d3dx9;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::kernel::setDebugOutputSink([](std::string_view) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const XFileResult result = readXFile(std::span(reinterpret_cast<const std::byte*>(data), size), "fuzz.x");
    if (result.status != XFileStatus::Ok) {
        if (result.message.empty()) std::abort();  // a failure must say why
        return 0;
    }
    const XMeshData& mesh = result.mesh;
    for (const XTriangle& t : mesh.triangles) {
        for (std::uint32_t v : t.vertices)
            if (v >= mesh.vertices.size()) std::abort();
        if (!mesh.materials.empty() && t.material >= mesh.materials.size()) std::abort();
    }
    const std::vector<std::uint32_t> adjacency = buildAdjacency(mesh);
    if (adjacency.size() != mesh.triangles.size() * 3) std::abort();
    for (std::uint32_t n : adjacency)
        if (n != kNoNeighbour && n >= mesh.triangles.size()) std::abort();
    return 0;
}
