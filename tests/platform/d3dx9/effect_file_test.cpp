// D3DXCreateEffectFromFileA: files found or not, includes beside the file,
// macros from the caller, an include handler, and located compile errors in
// the error buffer.
#include <cstring>
#include <map>

#include "effect_test_support.h"
#include "platform/kernel/debug_output.h"
#include "recording_device.h"

namespace effect_test {
namespace {

// What one create call gave back. The status starts as E_FAIL, so a result that was not filled in
// cannot pass for success.
struct Created {
    HRESULT status = E_FAIL;
    EffectPtr effect;
    std::string errors;       // the buffer's text, empty when there is none
    bool terminated = false;  // the buffer ends in a NUL that its size counts
};

// Runs the loader and copies its results into out, releasing the error buffer before it returns,
// so a test has no D3DX buffer to free. Callers pass a fresh Created for each call, because the
// effect pointer is stored without looking at what was there before.
void create(IDirect3DDevice9* device, const std::string& file, Created& out, const D3DXMACRO* defines = nullptr,
            LPD3DXINCLUDE include = nullptr) {
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    out.status =
        D3DXCreateEffectFromFileA(device, file.c_str(), defines, include, D3DXSHADER_DEBUG, nullptr, &effect, &errors);
    out.effect.effect = effect;
    if (errors != nullptr) {
        const char* text = static_cast<const char*>(errors->GetBufferPointer());
        const DWORD size = errors->GetBufferSize();
        // The order of the tests matters: a size of 0 has no last byte to read, and strlen may run
        // only once the last byte is known to be NUL. The final comparison rejects a NUL inside
        // the text: "ab" with its NUL has size 3 and strlen 2 and passes, while a NUL after the
        // "a" gives strlen 1 and fails.
        out.terminated = size > 0 && text[size - 1] == '\0' && std::strlen(text) == size - 1;
        // Drops the counted NUL and copies the text while the buffer is still alive, because
        // Release below may free it.
        out.errors.assign(text, size > 0 ? size - 1 : 0);
        errors->Release();
    }
}

class EffectFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink keeps a pointer to this fixture and appends to debugOutput, so it must be
        // replaced before the fixture is destroyed. TearDown does that by installing an empty one.
        platform::kernel::setDebugOutputSink([this](std::string_view text) { debugOutput += text; });
    }
    void TearDown() override { platform::kernel::setDebugOutputSink({}); }

    std::string debugOutput;
    RecordingDevice device;
    // gtest builds a new fixture while its test is current, so current_test_info is not null here
    // and the directory gets the name of the running test.
    ScratchDirectory scratch{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(EffectFileTest, AMissingFileFailsWithFileNotFoundAndNamesIt) {
    Created c;
    create(&device, scratch.path("absent.fx"), c);
    EXPECT_EQ(c.status, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(c.effect);
    EXPECT_TRUE(c.terminated);
    // Looks for the bare file name and not the full path, so the wording around it and the form of
    // the path are free to change.
    EXPECT_NE(c.errors.find("absent.fx"), std::string::npos) << c.errors;
}

struct BrokenCase {
    const char* what;
    const char* source;
    const char* located;  // "(line," the error must carry after the file name
};

TEST_F(EffectFileTest, CompileErrorsComeBackLocatedInTheBuffer) {
    const BrokenCase cases[] = {
        {"a missing semicolon", "float a = 1.0;\nfloat b = 2.0\nfloat c;\n", "(3,"},
        {"an undeclared name",
         "float4 PS() : COLOR0\n{\n    return undeclared;\n}\n"
         "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n",
         "(3,"},
        {"an unknown state", "technique T\n{\n    pass P\n    {\n        NoSuchState = 1;\n    }\n}\n", "(5,"},
    };
    for (const BrokenCase& b : cases) {
        SCOPED_TRACE(b.what);
        const std::string file = scratch.write("broken.fx", b.source);
        // Each case writes the same file name and the first two both expect "(3,", so text left
        // from the first case would satisfy the second.
        debugOutput.clear();
        Created c;
        create(&device, file, c);
        // The same file and line prefix must reach both the debug output and the error buffer, for
        // example a path ending in "broken.fx(3,".
        EXPECT_NE(debugOutput.find(file + b.located), std::string::npos) << "debug output: " << debugOutput;
        EXPECT_EQ(c.status, D3DXERR_INVALIDDATA);
        EXPECT_FALSE(c.effect);
        EXPECT_TRUE(c.terminated);
        EXPECT_NE(c.errors.find(file + b.located), std::string::npos) << c.errors;
        EXPECT_NE(c.errors.find("error"), std::string::npos) << c.errors;
    }
}

TEST_F(EffectFileTest, BinaryGarbageIsAnErrorWithPlainText) {
    std::string garbage = "float a;\n";
    // Because 89 is odd, the values run through all 256 bytes before repeating, and 300 steps
    // therefore include NUL: at k = 161, 161 * 89 + 7 is 14336, which is 56 * 256. A message that
    // quoted such a byte raw would be cut short, which the terminated check catches.
    for (int k = 0; k < 300; ++k) garbage.push_back(static_cast<char>((k * 89 + 7) % 256));
    const std::string file = scratch.write("garbage.fx", garbage);
    Created c;
    create(&device, file, c);
    EXPECT_EQ(c.status, D3DXERR_INVALIDDATA);
    EXPECT_FALSE(c.effect);
    EXPECT_TRUE(c.terminated) << "the text holds no NUL before its end";
    // Only the opening bracket is required, since the line depends on which byte stops the
    // compiler first.
    EXPECT_NE(c.errors.find(file + "("), std::string::npos) << c.errors;
}

TEST_F(EffectFileTest, IncludesAreFoundBesideTheFileAndMacrosComeFromTheCaller) {
    scratch.write("fx/common.fxh", "float fFromInclude = 4.5;\n");
    const std::string file = scratch.write("fx/main.fx",
                                           "#include \"common.fxh\"\n"
                                           "float fFromMacro = SCALE;\n"
                                           "#ifdef EXTRA\nfloat fExtra = 1.0;\n#endif\n"
                                           "technique T { pass P { ZEnable = FALSE; } }\n");
    // The list ends at the entry with a null name. EXTRA has a null definition but still counts as
    // defined, which is what the #ifdef in the source tests.
    const D3DXMACRO defines[] = {{"SCALE", "7.25"}, {"EXTRA", nullptr}, {nullptr, nullptr}};
    Created c;
    create(&device, file, c, defines);
    ASSERT_EQ(c.status, D3D_OK) << c.errors;
    FLOAT f = 0;
    ASSERT_EQ(c.effect->GetFloat("fFromInclude", &f), D3D_OK);
    // 4.5 and 7.25 have exact binary forms, so plain equality is sound here.
    EXPECT_EQ(f, 4.5f);
    ASSERT_EQ(c.effect->GetFloat("fFromMacro", &f), D3D_OK);
    EXPECT_EQ(f, 7.25f);
    EXPECT_NE(c.effect->GetParameterByName(nullptr, "fExtra"), nullptr);
}

TEST_F(EffectFileTest, AnIncludeMissingBesideTheFileIsALocatedError) {
    scratch.write("common.fxh", "float fElsewhere;\n");  // not in fx/, so not found
    const std::string file = scratch.write("fx/main.fx", "float a;\n#include \"common.fxh\"\n");
    Created c;
    create(&device, file, c);
    EXPECT_EQ(c.status, D3DXERR_INVALIDDATA);
    EXPECT_NE(c.errors.find(file + "(2,"), std::string::npos) << c.errors;
}

// An include handler that serves text from a map and counts opens against closes. The pointer it
// hands out goes straight into the string in files, so that entry must not change or be erased
// until Close.
class MapInclude final : public ID3DXInclude {
public:
    std::map<std::string, std::string> files;
    std::vector<std::string> opened;
    int open = 0;

    HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR pFileName, LPCVOID, LPCVOID* ppData, UINT* pBytes) override {
        // Recorded before the search, so a request that finds no entry is listed too.
        opened.push_back(pFileName);
        for (const auto& [name, text] : files) {
            const std::string path = pFileName;
            // Matches on the end of the path, as the caller may put a directory in front. For
            // "dir/virtual.fxh" (15 characters) and "virtual.fxh" (11) the comparison starts at 4.
            // The size test comes first because the subtraction is unsigned and would wrap for a
            // shorter path.
            if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0) {
                *ppData = text.data();
                *pBytes = static_cast<UINT>(text.size());
                ++open;
                return S_OK;
            }
        }
        return E_FAIL;
    }
    HRESULT Close(LPCVOID) override {
        --open;
        return S_OK;
    }
};

TEST_F(EffectFileTest, AnIncludeHandlerSuppliesIncludedText) {
    // The name a is declared only in the handler's text, and no such file is written to disk, so
    // the compile can succeed only through the handler.
    const std::string file = scratch.write("main.fx", "#include \"virtual.fxh\"\nfloat b = a * 2;\n");
    MapInclude handler;
    handler.files["virtual.fxh"] = "static const float a = 3.0;\n";
    Created c;
    create(&device, file, c, nullptr, &handler);
    ASSERT_EQ(c.status, D3D_OK) << c.errors;
    // One #include must mean one Open. ASSERT also protects the index into opened below.
    ASSERT_EQ(handler.opened.size(), 1u);
    EXPECT_NE(handler.opened[0].find("virtual.fxh"), std::string::npos);
    EXPECT_EQ(handler.open, 0) << "every Open is closed";
}

TEST_F(EffectFileTest, NullArgumentsAreRefused) {
    const std::string file = scratch.write("ok.fx", "float a;\n");
    // A non-null starting value makes the clearing visible. The pointer is only compared, not
    // followed.
    ID3DXEffect* effect = reinterpret_cast<ID3DXEffect*>(&device);  // must be cleared
    EXPECT_EQ(D3DXCreateEffectFromFileA(nullptr, file.c_str(), nullptr, nullptr, 0, nullptr, &effect, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(D3DXCreateEffectFromFileA(&device, nullptr, nullptr, nullptr, 0, nullptr, &effect, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateEffectFromFileA(&device, file.c_str(), nullptr, nullptr, 0, nullptr, nullptr, nullptr),
              D3DERR_INVALIDCALL);
    // Without an error buffer a failure is still reported.
    EXPECT_EQ(D3DXCreateEffectFromFileA(&device, scratch.path("none.fx").c_str(), nullptr, nullptr, 0, nullptr, &effect,
                                        nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(EffectFileTest, AGoodFileGivesAnEffectAndNoErrorText) {
    const std::string file = scratch.write("good.fx", "float a = 1;\ntechnique T { pass P { CullMode = None; } }\n");
    Created c;
    create(&device, file, c);
    ASSERT_EQ(c.status, D3D_OK);
    EXPECT_TRUE(c.effect);
    // Holds both when no error buffer was made and when one came back with empty text, since
    // create leaves the string empty in either case.
    EXPECT_TRUE(c.errors.empty()) << c.errors;
    EXPECT_NE(c.effect->GetTechniqueByName("T"), nullptr);
}

}  // namespace
}  // namespace effect_test
