// Running out of memory anywhere along the program's start-up: device
// creation, the effect from hlsl.fx, the mesh from map.x, its texture, the
// restore that makes and fills the cover maps, and a device reset. Each step
// is run with its n-th allocation failed, for every n up to the step's count
// (or an even spread of them for the mesh file's many thousands): the call
// must fail with an out-of-memory status, hand out nothing, and leave no
// allocation behind once the caller has released what it had.
#include <d3d9.h>
#include <d3dx9.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/allocation_failure.h"
#include "platform/d3d9/device_test_hooks.h"
#include "platform/display/display.h"
#include "platform/display/virtual_backend.h"
#include "platform/kernel/debug_output.h"
#include "platform/user/reset.h"
#include "xfile_fixtures.h"

namespace {

namespace inject = allocation_failure;

const std::string kEffectFile = std::string(COVERMAP_MEDIA_DIR) + "/hlsl.fx";
const std::string kMeshFile = std::string(COVERMAP_MEDIA_DIR) + "/map.x";
const std::string kImageFile = std::string(COVERMAP_MEDIA_DIR) + "/terrain.png";
constexpr UINT kBackWidth = 32, kBackHeight = 24;
constexpr int kRaySteps = 3;

template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { reset(); }
    void reset() {
        if (object_ != nullptr) object_->Release();
        object_ = nullptr;
    }
    T** out() {
        reset();
        return &object_;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }

private:
    T* object_ = nullptr;
};

bool outOfMemory(HRESULT hr) { return hr == E_OUTOFMEMORY || hr == D3DERR_OUTOFVIDEOMEMORY; }

// What the debug output said while armed, kept without allocating.
std::atomic<int> g_outOfMemoryLines{0};

D3DPRESENT_PARAMETERS windowed(UINT width, UINT height) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}

// One run of a step with one allocation failed.
struct Outcome {
    std::int64_t failAt = 0;
    bool injected = false;
    bool throwing = false;
    HRESULT hr = S_OK;
    std::int64_t leaked = 0;
};

class OutOfMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<platform::display::DisplayMode> modes = {{640, 480, 32, 60}, {800, 600, 32, 60}};
        platform::display::installBackend(std::make_unique<platform::display::VirtualBackend>(
            modes, platform::display::DisplayMode{800, 600, 32, 60}));
        platform::kernel::setDebugOutputSink([](std::string_view text) {
            if (text.find("out of memory") != std::string_view::npos) ++g_outOfMemoryLines;
        });
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "OutOfMemoryTestWindow";
        ASSERT_NE(RegisterClassA(&windowClass), 0);
        window_ = CreateWindowExA(0, "OutOfMemoryTestWindow", "Out of memory", WS_POPUP | WS_VISIBLE, 0, 0,
                                  static_cast<int>(kBackWidth), static_cast<int>(kBackHeight), nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }

    void TearDown() override {
        platform::user::resetForTests();
        platform::kernel::setDebugOutputSink({});
        platform::display::reset();
    }

    HRESULT createDevice(IDirect3D9* d3d, IDirect3DDevice9** device, UINT width = kBackWidth,
                         UINT height = kBackHeight) {
        D3DPRESENT_PARAMETERS p = windowed(width, height);
        // The reference device runs every draw on this thread; a HAL device
        // with engine threads shows that no worker allocates while a flush runs.
        const D3DDEVTYPE type = halThreads_ > 0 ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF;
        platform::d3d9::overrideHalThreadCount(halThreads_);
        const HRESULT hr = d3d->CreateDevice(0, type, window_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, device);
        platform::d3d9::overrideHalThreadCount(0);
        return hr;
    }

    // Runs `step` once unarmed (it must succeed; caches it fills stay filled),
    // then with each chosen allocation failed. `step` releases all it made.
    std::vector<Outcome> walk(const char* name, const std::function<HRESULT()>& step, std::int64_t exhaustiveUpTo,
                              std::int64_t spreadRuns, bool persistent, const std::function<void()>& settle) {
        std::vector<Outcome> outcomes;
        EXPECT_EQ(step(), D3D_OK) << name << " does not succeed with memory to spare";
        inject::arm(0);
        const HRESULT counting = step();
        const std::int64_t total = inject::disarm();
        EXPECT_EQ(counting, D3D_OK) << name;
        EXPECT_GT(total, 0) << name << " allocates nothing";
        std::vector<std::int64_t> points;
        for (std::int64_t n = 1; n <= total && n <= exhaustiveUpTo; ++n) points.push_back(n);
        if (total > exhaustiveUpTo) {
            const std::int64_t rest = total - exhaustiveUpTo;
            const std::int64_t stride = std::max<std::int64_t>(1, rest / spreadRuns);
            for (std::int64_t n = exhaustiveUpTo + stride; n <= total; n += stride) points.push_back(n);
            if (points.back() != total) points.push_back(total);
        }
        for (std::int64_t n : points) {
            Outcome o;
            o.failAt = n;
            const std::int64_t before = inject::live();
            {
                inject::Armed armed(n, persistent);
                o.hr = step();
                o.injected = inject::injected();
                o.throwing = inject::injectedThrowing();
            }
            // Draws a failed step left queued hold memory until the queue runs.
            if (settle) settle();
            o.leaked = inject::live() - before;
            outcomes.push_back(o);
        }
        std::printf("%s%s: %lld allocations, %zu failure points run\n", name, persistent ? " (memory stays out)" : "",
                    static_cast<long long>(total), points.size());
        return outcomes;
    }

    // The walk with one allocation refused, then with memory that stays out
    // from that allocation on.
    void expectCleanFailures(const char* name, const std::function<HRESULT()>& step, std::int64_t exhaustiveUpTo,
                             std::int64_t spreadRuns, const std::function<void()>& settle = {}) {
        for (bool persistent : {false, true}) {
            SCOPED_TRACE(persistent ? "memory stays out" : "one allocation refused");
            expectCleanOutcomes(name, walk(name, step, exhaustiveUpTo, spreadRuns, persistent, settle));
        }
    }

    void expectCleanOutcomes(const char* name, const std::vector<Outcome>& outcomes) const {
        int bad = 0;
        for (const Outcome& o : outcomes) {
            // A refused nothrow request may be worked round; any other must fail the call.
            const bool statusOk = outOfMemory(o.hr) || ((!o.throwing || anyRefusalWorkedRound_) && o.hr == D3D_OK);
            const bool ok = o.injected && statusOk && o.leaked == 0;
            if (!ok && ++bad <= 10) {
                ADD_FAILURE() << name << ", allocation " << o.failAt << " failed: status 0x" << std::hex
                              << static_cast<unsigned long>(o.hr) << std::dec << ", injected " << o.injected << ", "
                              << o.leaked << " allocation(s) left behind";
            }
        }
        EXPECT_EQ(bad, 0) << name << ": " << bad << " of " << outcomes.size() << " failure points misbehaved";
    }

    HWND window_ = nullptr;
    int halThreads_ = 0;
    // A step whose every call has an answer that needs no memory (a "no" with
    // a report cut short) may give it whatever allocation is refused.
    bool anyRefusalWorkedRound_ = false;
    UINT coverSize_ = 16;
};

TEST_F(OutOfMemoryTest, DeviceCreationFailsWholeAtEveryAllocation) {
    auto step = [&]() -> HRESULT {
        Ref<IDirect3D9> d3d;
        IDirect3D9* made = Direct3DCreate9(D3D_SDK_VERSION);
        if (made == nullptr) return E_OUTOFMEMORY;
        *d3d.out() = made;
        Ref<IDirect3DDevice9> device;
        const HRESULT hr = createDevice(d3d.get(), device.out());
        if (FAILED(hr) && device.get() != nullptr) return E_FAIL;  // a failed call hands out nothing
        return hr;
    };
    const int linesBefore = g_outOfMemoryLines.load();
    expectCleanFailures("device creation", step, 1 << 20, 1);
    EXPECT_GT(g_outOfMemoryLines.load(), linesBefore) << "no failure said it was out of memory";
}

// The questions the program's enumeration asks of the Direct3D object, some
// answered no: short of memory each gives its usual answer or says it ran
// out, never another answer.
TEST_F(OutOfMemoryTest, EnumerationAnswersAsUsualOrRunsOut) {
    Ref<IDirect3D9> d3d;
    *d3d.out() = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d.get(), nullptr);
    auto ask = [&] {
        std::vector<HRESULT> answers;
        {
            // The test's own record takes nothing from the walk.
            inject::Paused paused;
            answers.reserve(256);
        }
        D3DADAPTER_IDENTIFIER9 identifier{};
        answers.push_back(d3d->GetAdapterIdentifier(0, 0, &identifier));
        answers.push_back(d3d->GetAdapterIdentifier(7, 0, &identifier));
        for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A2R10G10B10}) {
            const UINT modes = d3d->GetAdapterModeCount(0, format);
            D3DDISPLAYMODE mode{};
            for (UINT m = 0; m <= modes; ++m) answers.push_back(d3d->EnumAdapterModes(0, format, m, &mode));
        }
        for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF, D3DDEVTYPE_SW}) {
            answers.push_back(d3d->CheckDeviceType(0, type, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE));
            for (D3DFORMAT depth : {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D32, D3DFMT_D15S1}) {
                answers.push_back(
                    d3d->CheckDeviceFormat(0, type, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depth));
                answers.push_back(d3d->CheckDepthStencilMatch(0, type, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, depth));
            }
            answers.push_back(
                d3d->CheckDeviceMultiSampleType(0, type, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_2_SAMPLES, nullptr));
            D3DCAPS9 caps{};
            answers.push_back(d3d->GetDeviceCaps(0, type, &caps));
        }
        return answers;
    };
    const std::vector<HRESULT> usual = ask();
    ASSERT_NE(std::count_if(usual.begin(), usual.end(), [](HRESULT hr) { return FAILED(hr); }), 0)
        << "the questions include some answered no";
    anyRefusalWorkedRound_ = true;
    auto step = [&]() -> HRESULT {
        const std::vector<HRESULT> answers = ask();
        HRESULT result = D3D_OK;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            if (outOfMemory(answers[i]))
                result = answers[i];
            else if (answers[i] != usual[i])
                return E_FAIL;
        }
        return result;
    };
    expectCleanFailures("enumeration", step, 1 << 20, 1);
}

class LoadedDeviceTest : public OutOfMemoryTest {
protected:
    void SetUp() override {
        OutOfMemoryTest::SetUp();
        *d3d_.out() = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_.get(), nullptr);
        ASSERT_EQ(createDevice(d3d_.get(), device_.out()), D3D_OK);
        deviceReferences_ = deviceReferences();
    }
    void TearDown() override {
        device_.reset();
        d3d_.reset();
        OutOfMemoryTest::TearDown();
    }

    ULONG deviceReferences() {
        device_->AddRef();
        return device_->Release();
    }
    // Nothing the step made still holds the device.
    void expectDeviceAlone() { EXPECT_EQ(deviceReferences(), deviceReferences_); }

    Ref<IDirect3D9> d3d_;
    Ref<IDirect3DDevice9> device_;
    ULONG deviceReferences_ = 0;
};

TEST_F(LoadedDeviceTest, EffectFromTheProgramsFileFailsWholeAtEveryAllocation) {
    auto step = [&]() -> HRESULT {
        Ref<ID3DXEffect> effect;
        Ref<ID3DXBuffer> errors;
        const HRESULT hr = D3DXCreateEffectFromFileA(device_.get(), kEffectFile.c_str(), nullptr, nullptr,
                                                     D3DXSHADER_DEBUG, nullptr, effect.out(), errors.out());
        if (FAILED(hr) && effect.get() != nullptr) return E_FAIL;
        return hr;
    };
    expectCleanFailures("effect from hlsl.fx", step, 1 << 20, 1);
    expectDeviceAlone();
}

TEST_F(LoadedDeviceTest, MeshFromTheProgramsFileFailsWholeAtAnAllocationSpreadOverTheLoad) {
    auto step = [&]() -> HRESULT {
        Ref<ID3DXBuffer> adjacency, materials;
        Ref<ID3DXMesh> mesh;
        DWORD count = 0;
        const HRESULT hr = D3DXLoadMeshFromXA(kMeshFile.c_str(), D3DXMESH_SYSTEMMEM, device_.get(), adjacency.out(),
                                              materials.out(), nullptr, &count, mesh.out());
        if (FAILED(hr) && (mesh.get() != nullptr || materials.get() != nullptr)) return E_FAIL;
        return hr;
    };
    // Every one of the first allocations, then an even spread over the file's rows.
    expectCleanFailures("mesh from map.x", step, 50, 50);
    expectDeviceAlone();
}

// The mesh object's whole making as the program does it, on a small file
// with frames, materials and every kind of child: load, optimise in place,
// and the copy on the device.
TEST_F(LoadedDeviceTest, SmallMeshLoadOptimiseAndCloneFailWholeAtEveryAllocation) {
    {
        std::ofstream file("medium.x", std::ios::binary);
        file << xfile_test::mediumText(3);
        ASSERT_TRUE(file.good());
    }
    auto step = [&]() -> HRESULT {
        Ref<ID3DXBuffer> adjacency, materials;
        Ref<ID3DXMesh> mesh, copy;
        DWORD count = 0;
        HRESULT hr = D3DXLoadMeshFromXA("medium.x", D3DXMESH_SYSTEMMEM, device_.get(), adjacency.out(), materials.out(),
                                        nullptr, &count, mesh.out());
        if (FAILED(hr)) return mesh.get() != nullptr || materials.get() != nullptr ? E_FAIL : hr;
        hr = mesh->OptimizeInplace(D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE,
                                   static_cast<const DWORD*>(adjacency->GetBufferPointer()), nullptr, nullptr, nullptr);
        if (FAILED(hr)) return hr;
        hr = mesh->CloneMeshFVF(0, mesh->GetFVF(), device_.get(), copy.out());
        if (FAILED(hr) && copy.get() != nullptr) return E_FAIL;
        return hr;
    };
    expectCleanFailures("small mesh", step, 1 << 20, 1);
    expectDeviceAlone();
}

TEST_F(LoadedDeviceTest, TextureFromTheProgramsImageFailsWholeAtEveryAllocation) {
    auto step = [&]() -> HRESULT {
        Ref<IDirect3DTexture9> texture;
        const HRESULT hr = D3DXCreateTextureFromFileA(device_.get(), kImageFile.c_str(), texture.out());
        if (FAILED(hr) && texture.get() != nullptr) return E_FAIL;
        return hr;
    };
    expectCleanFailures("texture from terrain.png", step, 1 << 20, 1);
    expectDeviceAlone();
}

// Each way of making a device object, with its storage refused: the call's
// own status, a debug line, nothing handed out, and the same call then works.
TEST_F(LoadedDeviceTest, ObjectsWhoseStorageIsRefusedFailWithTheirPoolsStatus) {
    struct Case {
        const char* name;
        HRESULT expected;
        std::function<HRESULT(IDirect3DDevice9*, IUnknown**)> make;
    };
    const Case cases[] = {
        {"managed texture", E_OUTOFMEMORY,
         [](IDirect3DDevice9* d, IUnknown** out) {
             return d->CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                     reinterpret_cast<IDirect3DTexture9**>(out), nullptr);
         }},
        {"render-target texture", D3DERR_OUTOFVIDEOMEMORY,
         [](IDirect3DDevice9* d, IUnknown** out) {
             return d->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                     reinterpret_cast<IDirect3DTexture9**>(out), nullptr);
         }},
        {"vertex buffer", D3DERR_OUTOFVIDEOMEMORY,
         [](IDirect3DDevice9* d, IUnknown** out) {
             return d->CreateVertexBuffer(1 << 16, 0, 0, D3DPOOL_DEFAULT,
                                          reinterpret_cast<IDirect3DVertexBuffer9**>(out), nullptr);
         }},
        {"index buffer", E_OUTOFMEMORY,
         [](IDirect3DDevice9* d, IUnknown** out) {
             return d->CreateIndexBuffer(1 << 16, 0, D3DFMT_INDEX16, D3DPOOL_SYSTEMMEM,
                                         reinterpret_cast<IDirect3DIndexBuffer9**>(out), nullptr);
         }},
        {"render target", D3DERR_OUTOFVIDEOMEMORY,
         [](IDirect3DDevice9* d, IUnknown** out) {
             return d->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                          reinterpret_cast<IDirect3DSurface9**>(out), nullptr);
         }},
    };
    for (const Case& c : cases) {
        // Every allocation the call makes, refused in turn.
        inject::arm(0);
        IUnknown* made = nullptr;
        ASSERT_EQ(c.make(device_.get(), &made), D3D_OK) << c.name;
        const std::int64_t total = inject::disarm();
        made->Release();
        for (std::int64_t n = 1; n <= total; ++n) {
            const int lines = g_outOfMemoryLines.load();
            const std::int64_t before = inject::live();
            IUnknown* refused = nullptr;
            HRESULT hr;
            {
                inject::Armed armed(n);
                hr = c.make(device_.get(), &refused);
            }
            EXPECT_EQ(hr, c.expected) << c.name << ", allocation " << n << " of " << total;
            EXPECT_EQ(refused, nullptr) << c.name;
            EXPECT_EQ(g_outOfMemoryLines.load(), lines + 1) << c.name << ": one debug line says so";
            EXPECT_EQ(inject::live(), before) << c.name << ", allocation " << n;
            if (refused != nullptr) refused->Release();
        }
        IUnknown* again = nullptr;
        EXPECT_EQ(c.make(device_.get(), &again), D3D_OK) << c.name << " after the failures";
        if (again != nullptr) again->Release();
    }
    expectDeviceAlone();
}

// The scene's restore at a small size: the source image and the cover maps
// as render targets, the mesh drawn in texture space, a few ray steps, a
// frame presented. Stops at the first call that fails, as the program does.
class RestoreTest : public LoadedDeviceTest {
protected:
    void SetUp() override {
        LoadedDeviceTest::SetUp();
        makeScene();
        deviceReferences_ = deviceReferences();
    }

    void makeScene() {
        ASSERT_EQ(D3DXCreateEffectFromFileA(device_.get(), kEffectFile.c_str(), nullptr, nullptr, 0, nullptr,
                                            effect_.out(), nullptr),
                  D3D_OK);
        // A two-triangle mesh stands for the terrain: the mesh file has its own walk.
        ASSERT_EQ(D3DXCreateMeshFVF(2, 4, D3DXMESH_MANAGED, D3DFVF_XYZ | D3DFVF_TEX1, device_.get(), mesh_.out()),
                  D3D_OK);
        struct V {
            float x, y, z, u, v;
        };
        const V corners[4] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1}};
        void* data = nullptr;
        ASSERT_EQ(mesh_->LockVertexBuffer(0, &data), D3D_OK);
        std::memcpy(data, corners, sizeof corners);
        mesh_->UnlockVertexBuffer();
        const WORD indices[6] = {0, 1, 2, 0, 2, 3};
        ASSERT_EQ(mesh_->LockIndexBuffer(0, &data), D3D_OK);
        std::memcpy(data, indices, sizeof indices);
        mesh_->UnlockIndexBuffer();
    }
    void TearDown() override {
        mesh_.reset();
        effect_.reset();
        LoadedDeviceTest::TearDown();
    }

    HRESULT restore() {
        Ref<IDirect3DTexture9> source;
        Ref<IDirect3DTexture9> cover[8];
        HRESULT hr = device_->CreateTexture(coverSize_, coverSize_, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                            D3DPOOL_DEFAULT, source.out(), nullptr);
        for (int i = 0; SUCCEEDED(hr) && i < 8; ++i) {
            hr = device_->CreateTexture(coverSize_, coverSize_, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                        D3DPOOL_DEFAULT, cover[i].out(), nullptr);
        }
        if (FAILED(hr)) return hr;
        Ref<IDirect3DSurface9> back, target;
        if (FAILED(hr = device_->GetRenderTarget(0, back.out()))) return hr;
        if (FAILED(hr = source->GetSurfaceLevel(0, target.out()))) return hr;
        if (FAILED(hr = device_->SetRenderTarget(0, target.get()))) return hr;
        if (FAILED(hr = device_->BeginScene())) return hr;
        hr = drawCoverMaps(source.get(), cover[0].get());
        device_->EndScene();
        // The effect lets go of the source image, as the program's release does.
        effect_->SetTexture("SrcTex", nullptr);
        // The back buffer comes back whatever happened, as the program's restore ends.
        const HRESULT restored = device_->SetRenderTarget(0, back.get());
        if (FAILED(hr)) return hr;
        if (FAILED(restored)) return restored;
        if (FAILED(hr = device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0))) return hr;
        return device_->Present(nullptr, nullptr, nullptr, nullptr);
    }

    HRESULT drawCoverMaps(IDirect3DTexture9* source, IDirect3DTexture9* cover) {
        HRESULT hr = device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        if (FAILED(hr)) return hr;
        if (FAILED(hr = effect_->SetTechnique(effect_->GetTechniqueByName("TShader")))) return hr;
        if (FAILED(hr = effect_->Begin(nullptr, 0))) return hr;
        hr = effect_->Pass(0);
        if (SUCCEEDED(hr)) hr = mesh_->DrawSubset(0);
        if (SUCCEEDED(hr)) {
            Ref<IDirect3DSurface9> target;
            hr = cover->GetSurfaceLevel(0, target.out());
            if (SUCCEEDED(hr)) hr = device_->SetRenderTarget(0, target.get());
            if (SUCCEEDED(hr)) hr = device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xffffffff, 1.0f, 0);
        }
        if (SUCCEEDED(hr)) hr = effect_->SetTexture("SrcTex", source);
        struct V {
            float x, y, z, u, v;
        };
        const V quad[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {1, -1, 0.5f, 1, 1}, {-1, -1, 0.5f, 0, 1}};
        for (int step = 1; SUCCEEDED(hr) && step <= kRaySteps; ++step) {
            const D3DXVECTOR4 offset(static_cast<float>(step) / 512.0f, 0.0f, 0.0f, 0.0f);
            hr = effect_->SetFloat("fRayHeight", static_cast<float>(step) / 256.0f);
            if (SUCCEEDED(hr)) hr = effect_->SetVector("vOffset", &offset);
            if (SUCCEEDED(hr)) hr = effect_->Pass(1);
            if (SUCCEEDED(hr)) hr = device_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
            if (SUCCEEDED(hr)) hr = device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof quad[0]);
        }
        const HRESULT ended = effect_->End();
        return FAILED(hr) ? hr : ended;
    }

    Ref<ID3DXEffect> effect_;
    Ref<ID3DXMesh> mesh_;
};

TEST_F(RestoreTest, FailsWithOutOfMemoryAtEveryAllocationAndLeavesTheDeviceUsable) {
    auto step = [&] { return restore(); };
    auto settle = [&] { device_->Present(nullptr, nullptr, nullptr, nullptr); };
    expectCleanFailures("restore", step, 1 << 20, 1, settle);
    // Every failure left the device as it was: the whole restore still works.
    EXPECT_EQ(restore(), D3D_OK);
    expectDeviceAlone();
}

TEST_F(RestoreTest, ResetFailsWithOutOfMemoryAtEveryAllocationAndAGoodResetThenWorks) {
    auto step = [&]() -> HRESULT {
        effect_->OnLostDevice();
        D3DPRESENT_PARAMETERS p = windowed(kBackWidth * 2, kBackHeight * 2);
        const HRESULT hr = device_->Reset(&p);
        // Back to the first size for the next run, with all the memory there is.
        inject::disarm();
        D3DPRESENT_PARAMETERS first = windowed(kBackWidth, kBackHeight);
        const HRESULT back = device_->Reset(&first);
        effect_->OnResetDevice();
        if (FAILED(back)) return E_FAIL;
        if (device_->TestCooperativeLevel() != D3D_OK) return E_FAIL;
        return hr;
    };
    expectCleanFailures("reset", step, 1 << 20, 1);
    EXPECT_EQ(restore(), D3D_OK);
    expectDeviceAlone();
}

// The same restore on a HAL device whose engine runs on two threads.
class HalRestoreTest : public RestoreTest {
protected:
    void SetUp() override {
        halThreads_ = 2;
        // Cover maps of several tiles, so that both threads get some.
        coverSize_ = 256;
        RestoreTest::SetUp();
    }
};

// Each run on a new device, whose engine has grown nothing yet: the first
// draws size the workers' scratch, and must do it before the workers run.
TEST_F(HalRestoreTest, FailsWithOutOfMemoryAtEveryAllocationOnANewDeviceWithoutAWorkerAllocating) {
    auto step = [&]() -> HRESULT {
        {
            inject::Paused paused;
            mesh_.reset();
            effect_.reset();
            device_.reset();
            if (FAILED(createDevice(d3d_.get(), device_.out()))) return E_FAIL;
            makeScene();
        }
        HRESULT hr = restore();
        inject::Paused paused;
        // Queued draws of a failed restore run as the device ends.
        mesh_.reset();
        effect_.reset();
        device_.reset();
        return hr;
    };
    const std::int64_t before = inject::otherThreadAllocations();
    expectCleanFailures("restore on a new two-thread device", step, 1 << 20, 1);
    EXPECT_EQ(inject::otherThreadAllocations(), before) << "an engine worker allocated";
    ASSERT_EQ(createDevice(d3d_.get(), device_.out()), D3D_OK);
    makeScene();
    EXPECT_EQ(restore(), D3D_OK);
    expectDeviceAlone();
}

}  // namespace
