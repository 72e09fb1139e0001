// Textures made from image files: the file read through the platform's file
// API (so names resolve as everywhere else), decoded to RGBA, and loaded into
// a managed A8R8G8B8 texture with its full mip chain, each level a box filter
// of the one above.
#include <d3dx9.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/d3dx9/image_decode.h"
#include "platform/kernel/call_boundary.h"

namespace {

using platform::d3dx9::Image;
using platform::d3dx9::ImageResult;
using platform::d3dx9::ImageStatus;

// Builds a texture from an image file in a single walk down the mip chain. createTexture reads the
// file, has it decoded, creates the texture and then alternates writeLevel and halve, each level
// replacing the one it was made from. Failures come back as HRESULT codes with a debugger message,
// and a failed allocation that throws is turned into E_OUTOFMEMORY by the exported function. The
// caller's pointer receives the texture only after every level has been written.
constexpr const char* kCaller = "D3DXCreateTextureFromFileA";
// Image files beyond this are refused rather than read.
constexpr DWORD kMaxFileBytes = 256u << 20;

void report(const std::string& what) { OutputDebugStringA((std::string(kCaller) + ": " + what).c_str()); }

HRESULT readFile(const char* path, std::vector<std::byte>& out) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Error 0 is treated as not found as well, because HRESULT_FROM_WIN32(0) is S_OK and would
        // make a failed open look like success.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == 0) {
            report(std::string(path) + ": file not found");
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        report(std::string(path) + ": the file cannot be opened (error " + std::to_string(error) + ")");
        return HRESULT_FROM_WIN32(error);
    }
    // Closed on every way out, a failed allocation of the bytes included.
    struct Closer {
        HANDLE file;
        ~Closer() { CloseHandle(file); }
    } closer{file};
    HRESULT hr = S_OK;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    // The high half is tested too, since a file of 4 GB or more could have a small low half.
    if (size == INVALID_FILE_SIZE || high != 0 || size > kMaxFileBytes) {
        report(std::string(path) + ": the file is too large for an image");
        hr = D3DXERR_INVALIDDATA;
    } else {
        out.resize(size);
        DWORD read = 0;
        // An empty file skips the read and succeeds with no bytes, which leaves the verdict to the
        // decoder. A short read is a failure, because `out` already has its full size and the rest
        // would be zeros.
        if (size > 0 && (!ReadFile(file, out.data(), size, &read, nullptr) || read != size)) {
            report(std::string(path) + ": the file cannot be read");
            hr = E_FAIL;
        }
    }
    return hr;
}

// The next level down: each texel averages the 2 x 2 block above it; an odd
// last row or column joins the block next to it so that no texel is lost.
Image halve(const Image& src) {
    Image dst;
    dst.width = std::max<std::uint32_t>(1, src.width / 2);
    dst.height = std::max<std::uint32_t>(1, src.height / 2);
    dst.rgba.resize(std::size_t(dst.width) * dst.height * 4);
    // Gives the source texels behind one destination index. A side of 5 halves to 2: index 0 takes
    // texels 0 and 1, index 1 takes 2, 3 and 4. A side of 1 stays 1 and yields its single texel,
    // so a 4 x 1 image is averaged in 2 x 1 blocks.
    auto span = [](std::uint32_t d, std::uint32_t dstSize, std::uint32_t srcSize, std::uint32_t& first,
                   std::uint32_t& count) {
        first = srcSize == 1 ? 0 : d * 2;
        count = srcSize == 1 ? 1 : (d + 1 == dstSize && srcSize % 2 == 1 ? 3 : 2);
    };
    for (std::uint32_t y = 0; y < dst.height; ++y) {
        std::uint32_t y0, ny;
        span(y, dst.height, src.height, y0, ny);
        for (std::uint32_t x = 0; x < dst.width; ++x) {
            std::uint32_t x0, nx;
            span(x, dst.width, src.width, x0, nx);
            for (int c = 0; c < 4; ++c) {
                std::uint32_t sum = 0;
                for (std::uint32_t j = 0; j < ny; ++j)
                    for (std::uint32_t i = 0; i < nx; ++i)
                        sum += src.rgba[((std::size_t(y0) + j) * src.width + x0 + i) * 4 + c];
                const std::uint32_t n = nx * ny;
                // Adding n / 2 rounds to the nearest value: a sum of 10 over 4 texels gives 12 / 4
                // = 3, where plain division would give 2.
                dst.rgba[(std::size_t(y) * dst.width + x) * 4 + c] = static_cast<std::uint8_t>((sum + n / 2) / n);
            }
        }
    }
    dst.opaque = src.opaque;
    return dst;
}

// `image` must have the dimensions of `level`, since its own width and height decide how much is
// written.
HRESULT writeLevel(IDirect3DTexture9* texture, UINT level, const Image& image) {
    D3DLOCKED_RECT locked{};
    HRESULT hr = texture->LockRect(level, &locked, nullptr, 0);
    if (FAILED(hr)) return hr;
    // A pitch below width * 4, or a negative one, could not hold the rows as they are written
    // here. The level is unlocked before giving up so that it does not stay locked.
    if (locked.pBits == nullptr || locked.Pitch < static_cast<INT>(image.width * 4)) {
        texture->UnlockRect(level);
        return E_FAIL;
    }
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // Rows are stepped by the pitch, which may be larger than width * 4; the source rows are
        // packed tightly.
        auto* row = static_cast<std::uint8_t*>(locked.pBits) + std::size_t(y) * locked.Pitch;
        const std::uint8_t* in = image.rgba.data() + std::size_t(y) * image.width * 4;
        // A8R8G8B8 is a little-endian 0xAARRGGBB: blue first in memory.
        for (std::uint32_t x = 0; x < image.width; ++x) {
            row[x * 4 + 0] = in[x * 4 + 2];
            row[x * 4 + 1] = in[x * 4 + 1];
            row[x * 4 + 2] = in[x * 4 + 0];
            row[x * 4 + 3] = in[x * 4 + 3];
        }
    }
    return texture->UnlockRect(level);
}

HRESULT createTexture(IDirect3DDevice9* device, const char* path, IDirect3DTexture9** out) {
    std::vector<std::byte> bytes;
    HRESULT hr = readFile(path, bytes);
    if (FAILED(hr)) return hr;
    ImageResult decoded = platform::d3dx9::decodeImage(bytes, path);
    bytes = {};
    if (decoded.status == ImageStatus::OutOfMemory) {
        platform::kernel::reportOutOfMemory(kCaller, path);
        return E_OUTOFMEMORY;
    }
    if (decoded.status != ImageStatus::Ok) {
        report(decoded.message);
        return D3DXERR_INVALIDDATA;
    }
    Image level = std::move(decoded.image);
    UINT levels = 1;
    // Counts the halvings of the longer side down to 1, rounding down as halve does: 256 x 64
    // gives 9 levels, and 5 x 3 gives 3 (5, 2, 1).
    for (std::uint32_t size = std::max(level.width, level.height); size > 1; size /= 2) ++levels;

    IDirect3DTexture9* texture = nullptr;
    hr = device->CreateTexture(level.width, level.height, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                               nullptr);
    if (FAILED(hr) || texture == nullptr) {
        report(std::string(path) + ": the device refused a " + std::to_string(level.width) + " x " +
               std::to_string(level.height) + " texture");
        // A success code without a texture is turned into E_FAIL, so the caller never sees success
        // with a null pointer.
        return FAILED(hr) ? hr : E_FAIL;
    }
    // halve allocates and may throw. The texture is still owned here at that point, so it is
    // released before the exception goes on.
    try {
        for (UINT i = 0; i < levels; ++i) {
            if (i > 0) level = halve(level);
            hr = writeLevel(texture, i, level);
            if (FAILED(hr)) {
                report(std::string(path) + ": level " + std::to_string(i) + " of the texture cannot be locked");
                break;
            }
        }
    } catch (...) {
        texture->Release();
        throw;
    }
    // The loop stops at the first level that fails, and a partly filled texture is released, not
    // handed out.
    if (FAILED(hr)) {
        texture->Release();
        return hr;
    }
    *out = texture;
    return S_OK;
}

}  // namespace

HRESULT WINAPI D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, LPDIRECT3DTEXTURE9* ppTexture) {
    if (ppTexture) *ppTexture = nullptr;
    if (!pDevice || !pSrcFile || !ppTexture) {
        report("null device, file name or texture pointer");
        return D3DERR_INVALIDCALL;
    }
    // Allocation failures while reading, halving or building a message end here and do not cross
    // into the caller.
    try {
        return createTexture(pDevice, pSrcFile, ppTexture);
    } catch (const std::bad_alloc&) {
        platform::kernel::reportOutOfMemory(kCaller, pSrcFile);
        return E_OUTOFMEMORY;
    }
}
