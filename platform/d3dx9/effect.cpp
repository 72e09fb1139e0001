// ID3DXEffect over a compiled effect description. Techniques and passes are
// resolved once, at creation, into device terms: render states, shader
// objects, the device sampler each sampler_state lands on and the constant
// registers each uniform occupies. Pass(n) then only replays those, and a
// value set while a pass is applied goes to the device at once, so the next
// draw sees it.
#include "platform/d3dx9/effect.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/d3d9/program_shaders.h"
#include "platform/d3dx9/effect_parameters.h"
#include "platform/d3dx9/effect_state_table.h"
#include "platform/kernel/call_boundary.h"
#include "platform/kernel/interface_query.h"
#include "platform/shader/shader_bytecode.h"

namespace platform::d3dx9 {
namespace {

// Vertex programs read their textures through the device's vertex samplers,
// which follow the displacement-map sampler.
constexpr DWORD kVertexSamplerBase = 257;

// The tokens a pass's shader hands out from GetFunction: those of its asm
// block, or the program written as byte code (none when the writer cannot;
// the program the device runs is the compiled one either way).
std::vector<std::uint32_t> functionOf(const std::vector<std::uint32_t>& assembled, const shader::Program& program) {
    // Tokens from an asm block win when there are some. Otherwise the compiled program is written
    // out, and a failed write gives an empty vector instead of an error, so shader creation still
    // goes ahead and GetFunction is merely left without tokens.
    if (!assembled.empty()) return assembled;
    shader::WriteResult written = shader::bytecodeFromProgram(program);
    return written.success ? std::move(written.tokens) : std::vector<std::uint32_t>{};
}

// A shortage below goes on up to the entry point, which reports it as one.
HRESULT checkMemory(HRESULT hr) {
    // E_OUTOFMEMORY is singled out because resolve treats a failed HRESULT as a program the device
    // cannot run, and createEffect would then answer D3DXERR_INVALIDDATA. Thrown as bad_alloc it
    // bypasses that path and unwinds through resolve to the guard in createEffect. Other codes
    // come back unchanged for the caller to test.
    if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
    return hr;
}

// Writes one line to the debugger output and hands `result` back unchanged, so that a method can
// report and leave in a single return statement. Methods that return a handle or an optional
// ignore the code and use it for the message alone.
HRESULT fail(HRESULT result, const char* method, const std::string& problem) {
    const std::string line = std::string("ID3DXEffect::") + method + ": " + problem;
    OutputDebugStringA(line.c_str());
    return result;
}

// A handle is a C string here, so any non-null handle is read up to its NUL and must point to
// readable text. The null test comes first because appending a null char pointer to a std::string
// is undefined.
std::string describeHandle(D3DXHANDLE handle) {
    if (handle == nullptr) return "null handle";
    std::string text(1, '\'');
    text += handle;
    text += '\'';
    return text;
}

// One uniform of a program tied to the parameter that feeds it. upload() reads the parameter's
// values from `offset` on, `columns` floats to a row, and writes `registerCount` registers from
// `firstRegister`. The parameter is kept as an index, so the value is fetched afresh at each
// upload.
struct UniformUse {
    std::size_t parameter = 0;
    std::size_t offset = 0;  // first component of the parameter's value (structure members)
    int firstRegister = 0;
    int registerCount = 0;
    int rows = 1;
    int columns = 1;
};

// Pairs a device sampler number with an index into both the parameters and samplers_. It serves
// the samplers a program reads as well as the pass's own Sampler[n] bindings, so bindSampler can
// handle the two alike.
struct SamplerUse {
    DWORD deviceSampler = 0;
    std::size_t sampler = 0;  // the sampler parameter
};

// A null `program` means the pass names none for this stage; the two lists are then empty and the
// loops over them do nothing. `kind` decides which set of device constants upload() writes to.
struct ProgramUse {
    shader::ProgramKind kind = shader::ProgramKind::Vertex;
    std::shared_ptr<const shader::Program> program;
    std::vector<UniformUse> uniforms;
    std::vector<SamplerUse> samplers;
};

// What a sampler parameter's sampler_state block sets on its device sampler.
struct SamplerSetup {
    // Index of the texture parameter, not the texture itself: bindSampler looks the texture up
    // when a pass is applied, so a later SetTexture takes effect without resolving again. It stays
    // empty when the block names no texture, and the device's texture is then left as it is.
    std::optional<std::size_t> texture;
    std::vector<std::pair<D3DSAMPLERSTATETYPE, DWORD>> states;
};

// A transform or a run of program constant registers a pass sets: constant
// floats, or a numeric parameter's current value.
struct NumericState {
    // Vertex and pixel constants live in separate register files on the device, so the same
    // `index` means different registers under the last two targets.
    enum class Target : std::uint8_t { Transform, VertexConstants, PixelConstants } target = Target::Transform;
    DWORD index = 0;  // the D3DTRANSFORMSTATETYPE, or the first register
    // Used when `parameter` is empty; otherwise the parameter's current value is read instead.
    // resolveNumeric lets through 16 numbers, or 4 for constants, and applyNumeric relies on that
    // length.
    std::vector<float> values;
    std::optional<std::size_t> parameter;
};

// What one pass sends to the device, with names already turned into device numbers and parameter
// indices. The shader pointers each own one reference, but the struct has no destructor of its
// own: ~Effect gives them back. A copy would therefore hold the same pointers without owning
// further references.
struct PassData {
    std::string name;
    std::vector<NumericState> numericStates;
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> renderStates;
    // Indexed states of the pass itself: Sampler[n] = <s>, Texture[n] = <t>,
    // MinFilter[n] = ..., ColorOp[n] = ...
    std::vector<SamplerUse> samplerBindings;
    // Kept apart from samplerBindings because Texture[n] names a texture parameter directly and
    // brings no sampler states with it.
    std::vector<std::pair<DWORD, std::size_t>> textures;  // device sampler, texture parameter
    std::vector<std::tuple<DWORD, D3DSAMPLERSTATETYPE, DWORD>> samplerStates;
    std::vector<std::tuple<DWORD, D3DTEXTURESTAGESTATETYPE, DWORD>> stageStates;
    ProgramUse vertex;
    ProgramUse pixel;
    // Stays null when the pass has no vertex program; applyPass then makes no SetVertexShader
    // call, so the device keeps the shader it has. The pixel shader below follows the same rule.
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
};

// The characters of `name` double as the technique's handle: the lookup methods return
// name.c_str(). Once resolve has finished, the name must not change nor the technique move, or
// handles held by the application would dangle.
struct TechniqueData {
    std::string name;
    std::vector<PassData> passes;
};

// The device state Begin found, to be put back by End.
struct SavedState {
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> renderStates;
    std::vector<std::tuple<DWORD, D3DSAMPLERSTATETYPE, DWORD>> samplerStates;
    std::vector<std::tuple<DWORD, D3DTEXTURESTAGESTATETYPE, DWORD>> stageStates;
    // Each non-null texture carries the reference that GetTexture added. A null entry is kept too,
    // since it records that the sampler was empty and makes restoreState empty it again.
    std::vector<std::pair<DWORD, IDirect3DBaseTexture9*>> textures;
    std::vector<std::pair<D3DTRANSFORMSTATETYPE, D3DMATRIX>> transforms;
    std::vector<std::pair<DWORD, std::array<float, 4>>> vertexConstants, pixelConstants;
    // Needed beside the pointer because null is a genuine answer: it means that no vertex shader
    // was bound. With the flag set and the pointer null, restoreState calls
    // SetVertexShader(nullptr); with the flag clear it leaves the shader alone.
    bool vertexShaderSaved = false;
    bool pixelShaderSaved = false;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;

    // Gives back the references taken by recordState and then resets the whole record. The reset
    // matters as much as the releases: it clears the pointers, so a second call releases nothing
    // twice, and it leaves empty lists for the next Begin to append to.
    void releaseReferences() {
        for (auto& [sampler, texture] : textures) {
            if (texture != nullptr) texture->Release();
        }
        if (vertexShader != nullptr) vertexShader->Release();
        if (pixelShader != nullptr) pixelShader->Release();
        *this = SavedState{};
    }
};

// Lives by its reference count. Creation is two steps, the constructor and then resolve(), and the
// handle and drawing methods expect resolve() to have succeeded. From then on control runs Begin,
// any number of Pass calls with value changes between them, and End; begun_, appliedPass_ and
// stateSaved_ tell where in that cycle the object stands.
class Effect final : public ID3DXEffect {
public:
    // Empties the caller's description by moving the parameters and the techniques out of it. The
    // device reference taken here is given back at the end of ~Effect, so the device lasts as long
    // as the effect does.
    Effect(IDirect3DDevice9* device, shader::EffectDescription& description)
        : device_(device), parameters_(std::move(description.parameters)) {
        device_->AddRef();
        descriptionTechniques_ = std::move(description.techniques);
    }

    // Resolves every pass against the parameters; false with the reason in `error`.
    bool resolve(std::string& error);

    HRESULT QueryInterface(REFIID riid, void** ppvObj) override {
        return kernel::answerQuery("ID3DXEffect::QueryInterface", static_cast<IUnknown*>(this),
                                   {kernel::answer(IID_ID3DXEffect, static_cast<ID3DXEffect*>(this)),
                                    kernel::answer(IID_ID3DXBaseEffect, static_cast<ID3DXBaseEffect*>(this))},
                                   riid, ppvObj);
    }
    ULONG AddRef() override { return ++references_; }
    // The count is copied to a local before the delete, because references_ is gone with the
    // object afterwards. The destructor is private, so an Effect has to be allocated with new and
    // ended through Release.
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    D3DXHANDLE GetParameterByName(D3DXHANDLE hParent, LPCSTR pName) override;
    D3DXHANDLE GetTechniqueByName(LPCSTR pName) override;
    D3DXHANDLE GetTechnique(UINT Index) override;
    HRESULT SetTechnique(D3DXHANDLE hTechnique) override;
    D3DXHANDLE GetCurrentTechnique() override;

    HRESULT SetFloat(D3DXHANDLE hParameter, FLOAT f) override;
    HRESULT GetFloat(D3DXHANDLE hParameter, FLOAT* pf) override;
    HRESULT SetInt(D3DXHANDLE hParameter, INT n) override;
    HRESULT SetBool(D3DXHANDLE hParameter, BOOL b) override;
    HRESULT SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector) override;
    HRESULT GetVector(D3DXHANDLE hParameter, D3DXVECTOR4* pVector) override;
    HRESULT SetVectorArray(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector, UINT Count) override;
    HRESULT SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) override;
    HRESULT GetMatrix(D3DXHANDLE hParameter, D3DXMATRIX* pMatrix) override;
    HRESULT SetTexture(D3DXHANDLE hParameter, LPDIRECT3DBASETEXTURE9 pTexture) override;

    HRESULT Begin(UINT* pPasses, DWORD Flags) override;
    HRESULT Pass(UINT Pass) override;
    HRESULT End() override;

    HRESULT OnLostDevice() override;
    HRESULT OnResetDevice() override;

private:
    ~Effect() override;

    bool resolveProgram(const std::shared_ptr<const shader::Program>& program, shader::ProgramKind kind,
                        const std::string& where, ProgramUse& use, std::string& error);
    std::optional<std::size_t> numericParameter(const char* method, D3DXHANDLE handle);
    std::optional<std::size_t> findTechnique(D3DXHANDLE handle) const;
    // Sends the parameter's new value to the applied pass, if it reads it.
    void refresh(std::size_t parameter);
    void upload(const ProgramUse& use, const UniformUse& uniform);
    void bindSampler(const SamplerUse& use);
    void applyNumeric(const NumericState& state);
    bool resolveNumeric(const shader::StateAssignment& state, const std::string& where, PassData& out,
                        std::string& error);
    HRESULT begin(UINT* passes, DWORD flags);
    HRESULT applyPass(UINT pass);
    void saveState(const TechniqueData& technique, DWORD flags);
    void recordState(const TechniqueData& technique, DWORD flags);
    void restoreState();

    IDirect3DDevice9* device_;
    EffectParameters parameters_;
    // Holds the techniques between construction and resolve(), which turns them into techniques_
    // and then clears them.
    std::vector<shader::Technique> descriptionTechniques_;
    // Sized by resolve() to one entry per parameter, so that a parameter index serves here
    // directly. Parameters without sampler states have an empty entry.
    std::vector<SamplerSetup> samplers_;  // indexed like the parameters
    std::vector<TechniqueData> techniques_;
    // The first technique is current until SetTechnique picks another. With an empty techniques_
    // even 0 is out of range, which is why GetCurrentTechnique and begin compare it with the size.
    std::size_t technique_ = 0;
    bool begun_ = false;
    // Set by applyPass and cleared by End. While it is empty, refresh() sends nothing to the
    // device and a value set by the application just waits in parameters_ for the next Pass.
    std::optional<std::size_t> appliedPass_;
    // True from a completed saveState until restoreState. It differs from begun_ when Begin is
    // given D3DXFX_DONOTSAVESTATE: the effect is begun but End has nothing to put back.
    bool stateSaved_ = false;
    SavedState saved_;
    // Refilled from scratch by each upload(); nothing in it carries over between calls. Keeping it
    // as a member lets uploads reuse its storage instead of allocating every time.
    std::vector<float> registers_;  // scratch for constant uploads
    std::atomic<ULONG> references_{1};
};

// Works in two stages: first the sampler_state blocks, filling samplers_, then each pass of each
// technique. Names are looked up here once and become indices, so drawing does no string lookups.
// It stops at the first problem with a message in `error`, leaving techniques_ partly filled; such
// an object is fit only to be released, which is what createEffect does.
bool Effect::resolve(std::string& error) {
    samplers_.resize(parameters_.size());
    for (std::size_t p = 0; p < parameters_.size(); ++p) {
        const shader::Parameter& d = parameters_.description(p);
        for (const shader::StateAssignment& state : d.samplerStates) {
            // "Texture" is taken out before the table lookup because its value is a parameter
            // name, not a DWORD. The check that it names a texture parameter lets bindSampler
            // fetch the texture later without checking again.
            if (state.name == "Texture") {
                const std::optional<std::size_t> texture = parameters_.findByName(state.textureName);
                if (!texture || !parameters_.isTexture(*texture)) {
                    error = "sampler '" + d.name + "' uses '" + state.textureName + "', which is not a texture";
                    return false;
                }
                samplers_[p].texture = texture;
            } else if (std::optional<D3DSAMPLERSTATETYPE> type = samplerStateNamed(state.name)) {
                samplers_[p].states.emplace_back(*type, state.value);
            } else {
                error = "sampler '" + d.name + "' sets the unknown state '" + state.name + "'";
                return false;
            }
        }
    }

    techniques_.reserve(descriptionTechniques_.size());
    for (const shader::Technique& technique : descriptionTechniques_) {
        // Each pass is in place before its shaders are made, so that the
        // effect's end releases them whichever way resolving stops.
        TechniqueData& data = techniques_.emplace_back();
        data.name = technique.name;
        data.passes.reserve(technique.passes.size());
        for (const shader::Pass& pass : technique.passes) {
            PassData& out = data.passes.emplace_back();
            out.name = pass.name;
            const std::string where = "technique '" + technique.name + "', pass '" + pass.name + "'";
            for (const shader::StateAssignment& state : pass.states) {
                // The program itself comes with the pass as pass.vertexShader or pass.pixelShader
                // and is handled after this loop, so the assignment that names it needs no entry
                // of its own.
                if (state.name == "VertexShader" || state.name == "PixelShader") continue;
                // Assignments carrying a list of floats or a parameter name are transforms and
                // program constants. They leave here because the branches below read a single
                // DWORD from state.value or a texture or sampler name.
                if (!state.values.empty() || !state.parameterName.empty()) {
                    if (!resolveNumeric(state, where, out, error)) return false;
                    continue;
                }
                // A negative index marks an assignment written without one and counts as 0, so a
                // plain Texture = <t> lands on sampler 0 just like Texture[0] = <t>.
                const DWORD index = static_cast<DWORD>(std::max(state.index, 0));
                if (state.name == "Texture" || state.name == "Sampler") {
                    const bool texture = state.name == "Texture";
                    const std::string& named = texture ? state.textureName : state.samplerName;
                    const std::optional<std::size_t> parameter = parameters_.findByName(named);
                    // The two kinds are checked differently, but both must hold before the index
                    // is stored: texture entries are later passed to parameters_.texture, sampler
                    // entries index samplers_ for their setup.
                    if (!parameter ||
                        (texture ? !parameters_.isTexture(*parameter)
                                 : parameters_.description(*parameter).base != shader::ParameterBase::Sampler)) {
                        error = where + " binds '" + named + "', which is not a " + (texture ? "texture" : "sampler");
                        return false;
                    }
                    if (texture)
                        out.textures.emplace_back(index, *parameter);
                    else
                        out.samplerBindings.push_back({index, *parameter});
                    continue;
                }
                // The raw index is tested here, not the clamped one, since an explicit [0] and no
                // index at all differ: only an indexed name is tried as a sampler state. Without
                // an index the name goes on to the stage states and then the render states. The
                // order of the three lookups decides which meaning a name gets if more than one
                // table knows it.
                if (state.index >= 0) {
                    if (const std::optional<D3DSAMPLERSTATETYPE> sampler = samplerStateNamed(state.name)) {
                        out.samplerStates.emplace_back(index, *sampler, state.value);
                        continue;
                    }
                }
                if (const std::optional<D3DTEXTURESTAGESTATETYPE> stage = stageStateNamed(state.name)) {
                    out.stageStates.emplace_back(index, *stage, state.value);
                    continue;
                }
                // Last table to be tried, so a miss here means the name is unknown everywhere and
                // the effect is refused instead of the state being dropped silently.
                const std::optional<D3DRENDERSTATETYPE> type = renderStateNamed(state.name);
                if (!type) {
                    error = where + " sets the state '" + state.name + "', which this platform does not know";
                    return false;
                }
                out.renderStates.emplace_back(*type, state.value);
            }
            // Both programs have their names resolved before any shader object is made for the
            // pass, so a bad uniform or sampler name fails without having created device objects
            // for it.
            if (!resolveProgram(pass.vertexShader, shader::ProgramKind::Vertex, where, out.vertex, error) ||
                !resolveProgram(pass.pixelShader, shader::ProgramKind::Pixel, where, out.pixel, error)) {
                return false;
            }
            // A pass without a vertex program skips creation and keeps a null shader. The pointer
            // is written straight into the pass already stored in techniques_, which is where
            // ~Effect looks for it if a later step fails or throws.
            if (out.vertex.program &&
                FAILED(checkMemory(d3d9::createVertexShader(device_, out.vertex.program, &out.vertexShader,
                                                            functionOf(pass.vertexFunction, *out.vertex.program))))) {
                error = where + ": its vertex program cannot run on this device";
                return false;
            }
            if (out.pixel.program &&
                FAILED(checkMemory(d3d9::createPixelShader(device_, out.pixel.program, &out.pixelShader,
                                                           functionOf(pass.pixelFunction, *out.pixel.program))))) {
                error = where + ": its pixel program cannot run on this device";
                return false;
            }
        }
    }
    // Everything needed from the description has been copied or resolved by now. The compiled
    // programs live on through the shared_ptr in each ProgramUse.
    descriptionTechniques_.clear();
    return true;
}

// Turns a transform or constant assignment into a NumericState: the name picks the target and the
// index, then the source is checked for kind and length. `out` is changed only at the very end, so
// a refused assignment leaves nothing behind in the pass.
bool Effect::resolveNumeric(const shader::StateAssignment& state, const std::string& where, PassData& out,
                            std::string& error) {
    NumericState numeric;
    const DWORD index = static_cast<DWORD>(std::max(state.index, 0));
    // The transform cases leave numeric.target at its default, Transform. The index selects the
    // matrix for world and texture transforms, so TextureTransform[2] becomes D3DTS_TEXTURE0 + 2,
    // that is D3DTS_TEXTURE2. View and projection have one matrix each and ignore the index.
    if (state.name == "WorldTransform") {
        numeric.index = D3DTS_WORLDMATRIX(index);
    } else if (state.name == "ViewTransform") {
        numeric.index = D3DTS_VIEW;
    } else if (state.name == "ProjectionTransform") {
        numeric.index = D3DTS_PROJECTION;
    } else if (state.name == "TextureTransform") {
        // Matches by prefix, so names with a suffix after "Constant" are accepted too; the
        // register comes from the assignment's index and not from that suffix. The first letter is
        // enough to tell the two apart, as one of the prefixes has already matched.
        numeric.index = D3DTS_TEXTURE0 + index;
    } else if (state.name.starts_with("VertexShaderConstant") || state.name.starts_with("PixelShaderConstant")) {
        numeric.target =
            state.name[0] == 'V' ? NumericState::Target::VertexConstants : NumericState::Target::PixelConstants;
        numeric.index = index;
    } else {
        error = where + " sets the state '" + state.name + "', which this platform does not know";
        return false;
    }
    if (!state.parameterName.empty()) {
        numeric.parameter = parameters_.findByName(state.parameterName);
        if (!numeric.parameter || !parameters_.isNumeric(*numeric.parameter)) {
            error = where + " sets '" + state.name + "' from '" + state.parameterName +
                    "', which is not a numeric parameter";
            return false;
        }
    }
    numeric.values = state.values;
    // The parameter's length wins when there is one, as it does in applyNumeric. Sixteen numbers
    // fit every target: a matrix, or four registers. Four numbers fit constants only, as one
    // register. So 4 numbers for a ViewTransform are refused, and so are 8 for a constant.
    // applyNumeric copies a whole D3DMATRIX without looking at the length and depends on this
    // test.
    const std::size_t count = numeric.parameter ? parameters_.values(*numeric.parameter).size() : numeric.values.size();
    if (count != 16 && (numeric.target == NumericState::Target::Transform || count != 4)) {
        error = where + " sets '" + state.name + "' from " + std::to_string(count) + " numbers";
        return false;
    }
    out.numericStates.push_back(std::move(numeric));
    return true;
}

void Effect::applyNumeric(const NumericState& state) {
    // The parameter is read at the moment of the call, so the same NumericState sends the new
    // value when refresh() replays it after a change.
    const std::span<const float> values =
        state.parameter ? std::as_const(parameters_).values(*state.parameter) : std::span<const float>(state.values);
    // Four floats fill one register: 16 values give 4 registers, 4 values give 1. The floats go
    // out as they lie, with no padding of shorter rows such as upload() does.
    const UINT registers = static_cast<UINT>(values.size() / 4);
    switch (state.target) {
    case NumericState::Target::Transform: {
        D3DMATRIX m;
        // Takes 16 floats from the start of `values`. resolveNumeric has refused any other length
        // for a transform.
        std::memcpy(&m, values.data(), sizeof m);
        device_->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(state.index), &m);
        break;
    }
    case NumericState::Target::VertexConstants:
        device_->SetVertexShaderConstantF(state.index, values.data(), registers);
        break;
    case NumericState::Target::PixelConstants:
        device_->SetPixelShaderConstantF(state.index, values.data(), registers);
        break;
    }
}

bool Effect::resolveProgram(const std::shared_ptr<const shader::Program>& program, shader::ProgramKind kind,
                            const std::string& where, ProgramUse& use, std::string& error) {
    use.kind = kind;
    use.program = program;
    // A stage without a program counts as resolved, not as an error. The null program kept in
    // `use` tells resolve to create no shader for it.
    if (!program) return true;
    const char* kindName = kind == shader::ProgramKind::Vertex ? "vertex" : "pixel";
    for (const shader::UniformBinding& binding : program->uniforms) {
        const std::optional<std::size_t> parameter = parameters_.findByName(binding.name);
        if (!parameter || !parameters_.isNumeric(*parameter)) {
            error = where + ": the " + std::string(kindName) + " program reads '" + binding.name +
                    "', which is not a numeric parameter";
            return false;
        }
        // Missing or negative layout numbers are brought up to usable ones: an offset below 0
        // becomes 0, and rows or columns below 1 become 1. With columns at 0, upload() would copy
        // nothing and send plain zeros.
        use.uniforms.push_back({*parameter, static_cast<std::size_t>(std::max(binding.offset, 0)),
                                binding.firstRegister, binding.registerCount, std::max(binding.rows, 1),
                                std::max(binding.columns, 1)});
    }
    for (const shader::SamplerBinding& binding : program->samplers) {
        if (binding.name.empty()) continue;  // a slot the program leaves unread
        const std::optional<std::size_t> parameter = parameters_.findByName(binding.name);
        if (!parameter || parameters_.description(*parameter).base != shader::ParameterBase::Sampler ||
            binding.slot < 0) {
            error = where + ": the " + std::string(kindName) + " program samples '" + binding.name +
                    "', which is not a sampler";
            return false;
        }
        // Pixel samplers use the slot number itself, vertex samplers are shifted: slot 2 is device
        // sampler 2 for a pixel program and 257 + 2 = 259 for a vertex program. Adding the base
        // here means bindSampler, saving and restoring need not know which program a sampler
        // belongs to.
        const DWORD base = kind == shader::ProgramKind::Vertex ? kVertexSamplerBase : 0;
        use.samplers.push_back({base + static_cast<DWORD>(binding.slot), *parameter});
    }
    return true;
}

Effect::~Effect() {
    // True when the last reference goes between Begin and End. The references held for End are
    // given back here, while the device states themselves stay as they are.
    if (stateSaved_) saved_.releaseReferences();
    for (TechniqueData& technique : techniques_) {
        for (PassData& pass : technique.passes) {
            if (pass.vertexShader != nullptr) pass.vertexShader->Release();
            if (pass.pixelShader != nullptr) pass.pixelShader->Release();
        }
    }
    // Comes after the shaders, so that the device is still held by this object while they are
    // released.
    device_->Release();
}

// ---- handles ------------------------------------------------------------

D3DXHANDLE Effect::GetParameterByName(D3DXHANDLE hParent, LPCSTR pName) {
    return kernel::guardResult<D3DXHANDLE>("ID3DXEffect::GetParameterByName", nullptr, [&]() -> D3DXHANDLE {
        if (pName == nullptr) {
            fail(D3DERR_INVALIDCALL, "GetParameterByName", "null name");
            return nullptr;
        }
        if (hParent != nullptr) {
            // Parameters here have no members: structures are not supported.
            fail(D3DERR_INVALIDCALL, "GetParameterByName",
                 "parameter " + describeHandle(hParent) + " has no member '" + pName + "'");
            return nullptr;
        }
        // Looks up by name and then returns the handle kept by parameters_, not the caller's
        // string, so the result does not depend on how long `pName` lives.
        const std::optional<std::size_t> index = parameters_.findByName(pName);
        if (!index) {
            fail(D3DERR_INVALIDCALL, "GetParameterByName", std::string("no parameter '") + pName + "'");
            return nullptr;
        }
        return parameters_.handle(*index);
    });
}

// Accepts either a handle given out earlier or a plain technique name. The first loop compares
// addresses and the second compares text. Addresses must go first: with two techniques of the same
// name, a handle from GetTechnique(1) would otherwise find technique 0. A non-null handle that
// matches no address is read as a NUL-terminated string.
std::optional<std::size_t> Effect::findTechnique(D3DXHANDLE handle) const {
    if (handle == nullptr) return std::nullopt;
    for (std::size_t k = 0; k < techniques_.size(); ++k) {
        if (techniques_[k].name.c_str() == handle) return k;
    }
    for (std::size_t k = 0; k < techniques_.size(); ++k) {
        if (techniques_[k].name == handle) return k;
    }
    return std::nullopt;
}

D3DXHANDLE Effect::GetTechniqueByName(LPCSTR pName) {
    return kernel::guardResult<D3DXHANDLE>("ID3DXEffect::GetTechniqueByName", nullptr, [&]() -> D3DXHANDLE {
        if (pName == nullptr) {
            fail(D3DERR_INVALIDCALL, "GetTechniqueByName", "null name");
            return nullptr;
        }
        for (const TechniqueData& technique : techniques_) {
            // The handle points into the stored name and so lasts as long as the effect. If names
            // repeat, the first technique is the one returned; GetTechnique reaches the others by
            // index.
            if (technique.name == pName) return technique.name.c_str();
        }
        fail(D3DERR_INVALIDCALL, "GetTechniqueByName", std::string("no technique '") + pName + "'");
        return nullptr;
    });
}

D3DXHANDLE Effect::GetTechnique(UINT Index) {
    return kernel::guardResult<D3DXHANDLE>("ID3DXEffect::GetTechnique", nullptr, [&]() -> D3DXHANDLE {
        if (Index >= techniques_.size()) {
            fail(D3DERR_INVALIDCALL, "GetTechnique",
                 "index " + std::to_string(Index) + " of " + std::to_string(techniques_.size()) + " techniques");
            return nullptr;
        }
        return techniques_[Index].name.c_str();
    });
}

HRESULT Effect::SetTechnique(D3DXHANDLE hTechnique) {
    return kernel::guardCall("ID3DXEffect::SetTechnique", [&]() -> HRESULT {
        const std::optional<std::size_t> index = findTechnique(hTechnique);
        if (!index) return fail(D3DERR_INVALIDCALL, "SetTechnique", "no technique " + describeHandle(hTechnique));
        // Changing technique midway is refused because appliedPass_ indexes the passes of the
        // current one, and because the states saved by Begin were chosen from that technique's
        // passes.
        if (begun_) return fail(D3DERR_INVALIDCALL, "SetTechnique", "called between Begin and End");
        technique_ = *index;
        return D3D_OK;
    });
}

D3DXHANDLE Effect::GetCurrentTechnique() {
    // Null when the effect has no techniques at all.
    return technique_ < techniques_.size() ? techniques_[technique_].name.c_str() : nullptr;
}

// ---- values -------------------------------------------------------------

std::optional<std::size_t> Effect::numericParameter(const char* method, D3DXHANDLE handle) {
    // Shared by the setters and getters of numeric values. It reports the problem itself under the
    // name of the calling method, so callers just return D3DERR_INVALIDCALL on an empty result.
    // Textures and samplers are turned away here, before values() is used on them.
    const std::optional<std::size_t> index = parameters_.find(handle);
    if (!index) {
        fail(D3DERR_INVALIDCALL, method, "no parameter " + describeHandle(handle));
        return std::nullopt;
    }
    if (!parameters_.isNumeric(*index)) {
        fail(D3DERR_INVALIDCALL, method, "parameter '" + parameters_.description(*index).name + "' is not numeric");
        return std::nullopt;
    }
    return index;
}

HRESULT Effect::SetFloat(D3DXHANDLE hParameter, FLOAT f) {
    return kernel::guardCall("ID3DXEffect::SetFloat", [&]() -> HRESULT {
        const std::optional<std::size_t> index = numericParameter("SetFloat", hParameter);
        if (!index) return D3DERR_INVALIDCALL;
        // Changes the first component alone; the rest of a vector or matrix parameter keeps its
        // values. The value is stored first and refreshed afterwards, since refresh() reads it
        // back from parameters_.
        parameters_.values(*index)[0] = f;
        refresh(*index);
        return D3D_OK;
    });
}

HRESULT Effect::GetFloat(D3DXHANDLE hParameter, FLOAT* pf) {
    return kernel::guardCall("ID3DXEffect::GetFloat", [&]() -> HRESULT {
        if (pf == nullptr) return fail(D3DERR_INVALIDCALL, "GetFloat", "null result pointer");
        const std::optional<std::size_t> index = numericParameter("GetFloat", hParameter);
        if (!index) return D3DERR_INVALIDCALL;
        *pf = parameters_.values(*index)[0];
        return D3D_OK;
    });
}

HRESULT Effect::SetInt(D3DXHANDLE hParameter, INT n) {
    return kernel::guardCall("ID3DXEffect::SetInt", [&]() -> HRESULT {
        const std::optional<std::size_t> index = numericParameter("SetInt", hParameter);
        if (!index) return D3DERR_INVALIDCALL;
        // Values are held as floats whatever the parameter's declared type. Integers up to
        // 16777216 in magnitude are exact; beyond that they round, so 16777217 is stored as
        // 16777216.
        parameters_.values(*index)[0] = static_cast<float>(n);
        refresh(*index);
        return D3D_OK;
    });
}

HRESULT Effect::SetBool(D3DXHANDLE hParameter, BOOL b) {
    return kernel::guardCall("ID3DXEffect::SetBool", [&]() -> HRESULT {
        const std::optional<std::size_t> index = numericParameter("SetBool", hParameter);
        if (!index) return D3DERR_INVALIDCALL;
        // Any nonzero BOOL becomes exactly 1.0, so a value such as 5 reads back through GetFloat
        // as 1.0.
        parameters_.values(*index)[0] = b ? 1.0f : 0.0f;
        refresh(*index);
        return D3D_OK;
    });
}

HRESULT Effect::SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector) {
    return kernel::guardCall("ID3DXEffect::SetVector", [&]() -> HRESULT {
        if (pVector == nullptr) return fail(D3DERR_INVALIDCALL, "SetVector", "null vector");
        const std::optional<std::size_t> index = numericParameter("SetVector", hParameter);
        if (!index) return D3DERR_INVALIDCALL;
        const float source[4] = {pVector->x, pVector->y, pVector->z, pVector->w};
        std::span<float> values = parameters_.values(*index);
        // Copies no more than the parameter holds: a three-component parameter takes x, y and z
        // and drops w. One with more than four values has its first four changed and keeps the
        // others.
        std::copy_n(source, std::min<std::size_t>(4, values.size()), values.begin());
        refresh(*index);
        return D3D_OK;
    });
}

HRESULT Effect::GetVector(D3DXHANDLE hParameter, D3DXVECTOR4* pVector) {
    return kernel::guardCall("ID3DXEffect::GetVector", [&]() -> HRESULT {
        if (pVector == nullptr) return fail(D3DERR_INVALIDCALL, "GetVector", "null result pointer");
        const std::optional<std::size_t> index = numericParameter("GetVector", hParameter);
        if (!index) return D3DERR_INVALIDCALL;
        // Components the parameter does not have read as 0, so a two-component value (5, 6) comes
        // back as (5, 6, 0, 0).
        float out[4] = {0, 0, 0, 0};
        std::span<const float> values = parameters_.values(*index);
        std::copy_n(values.begin(), std::min<std::size_t>(4, values.size()), out);
        *pVector = D3DXVECTOR4(out[0], out[1], out[2], out[3]);
        return D3D_OK;
    });
}

HRESULT Effect::SetVectorArray(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector, UINT Count) {
    return kernel::guardCall("ID3DXEffect::SetVectorArray", [&]() -> HRESULT {
        // A null pointer is accepted together with a count of 0, as the copy loop then never looks
        // at it.
        if (pVector == nullptr && Count != 0) return fail(D3DERR_INVALIDCALL, "SetVectorArray", "null vectors");
        const std::optional<std::size_t> index = numericParameter("SetVectorArray", hParameter);
        if (!index) return D3DERR_INVALIDCALL;
        const shader::Parameter& d = parameters_.description(*index);
        // A parameter that is not an array counts as one element, which also keeps the division
        // for the stride away from zero.
        const std::size_t elements = static_cast<std::size_t>(std::max(d.elements, 1));
        if (Count > elements) {
            return fail(D3DERR_INVALIDCALL, "SetVectorArray",
                        std::to_string(Count) + " vectors for the " + std::to_string(elements) + " elements of '" +
                            d.name + "'");
        }
        std::span<float> values = parameters_.values(*index);
        // Elements lie packed with no padding, so the stride is the element's own size. An array
        // of four three-component vectors has 12 values and a stride of 3: vector 2 goes to values
        // 6 to 8 and its w is dropped. Elements from Count on keep what they had.
        const std::size_t stride = values.size() / elements;
        for (UINT e = 0; e < Count; ++e) {
            const float source[4] = {pVector[e].x, pVector[e].y, pVector[e].z, pVector[e].w};
            std::copy_n(source, std::min<std::size_t>(4, stride),
                        values.begin() + static_cast<std::ptrdiff_t>(e * stride));
        }
        refresh(*index);
        return D3D_OK;
    });
}

HRESULT Effect::SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) {
    return kernel::guardCall("ID3DXEffect::SetMatrix", [&]() -> HRESULT {
        if (pMatrix == nullptr) return fail(D3DERR_INVALIDCALL, "SetMatrix", "null matrix");
        const std::optional<std::size_t> index = numericParameter("SetMatrix", hParameter);
        if (!index) return D3DERR_INVALIDCALL;
        const shader::Parameter& d = parameters_.description(*index);
        if (d.cls != shader::ParameterClass::Matrix) {
            return fail(D3DERR_INVALIDCALL, "SetMatrix", "parameter '" + d.name + "' is not a matrix");
        }
        // Row r, column c of the parameter is m[r][c]: the row-vector convention
        // of mul(v, M) on both sides, so nothing is transposed.
        std::span<float> values = parameters_.values(*index);
        // The caller's matrix is 4 by 4, so larger shapes are cut to that. A smaller parameter
        // takes the upper left part.
        const int rows = std::min(d.rows, 4);
        const int columns = std::min(d.columns, 4);
        for (int r = 0; r < rows; ++r) {
            // The row step is the parameter's own column count, not 4. In a matrix of 4 rows and 3
            // columns, row 2 column 1 is value 2 * 3 + 1 = 7. For an array of matrices this
            // reaches the first element.
            for (int c = 0; c < columns; ++c) values[static_cast<std::size_t>(r * d.columns + c)] = pMatrix->m[r][c];
        }
        refresh(*index);
        return D3D_OK;
    });
}

HRESULT Effect::GetMatrix(D3DXHANDLE hParameter, D3DXMATRIX* pMatrix) {
    return kernel::guardCall("ID3DXEffect::GetMatrix", [&]() -> HRESULT {
        if (pMatrix == nullptr) return fail(D3DERR_INVALIDCALL, "GetMatrix", "null result pointer");
        const std::optional<std::size_t> index = numericParameter("GetMatrix", hParameter);
        if (!index) return D3DERR_INVALIDCALL;
        const shader::Parameter& d = parameters_.description(*index);
        if (d.cls != shader::ParameterClass::Matrix) {
            return fail(D3DERR_INVALIDCALL, "GetMatrix", "parameter '" + d.name + "' is not a matrix");
        }
        std::span<const float> values = parameters_.values(*index);
        // Cells outside the parameter's shape stay 0, the diagonal included: a 3 by 3 parameter
        // comes back with m[3][3] = 0, not 1.
        std::memset(pMatrix->m, 0, sizeof pMatrix->m);
        for (int r = 0; r < std::min(d.rows, 4); ++r) {
            for (int c = 0; c < std::min(d.columns, 4); ++c) {
                pMatrix->m[r][c] = values[static_cast<std::size_t>(r * d.columns + c)];
            }
        }
        return D3D_OK;
    });
}

HRESULT Effect::SetTexture(D3DXHANDLE hParameter, LPDIRECT3DBASETEXTURE9 pTexture) {
    return kernel::guardCall("ID3DXEffect::SetTexture", [&]() -> HRESULT {
        const std::optional<std::size_t> index = parameters_.find(hParameter);
        if (!index) return fail(D3DERR_INVALIDCALL, "SetTexture", "no parameter " + describeHandle(hParameter));
        // A sampler parameter is refused like a number is: textures are set on the texture
        // parameter that the sampler's block names, and reach the device sampler from there.
        if (!parameters_.isTexture(*index)) {
            return fail(D3DERR_INVALIDCALL, "SetTexture",
                        "parameter '" + parameters_.description(*index).name + "' is not a texture");
        }
        parameters_.setTexture(*index, pTexture);
        refresh(*index);
        return D3D_OK;
    });
}

// ---- applying passes ----------------------------------------------------

void Effect::upload(const ProgramUse& use, const UniformUse& uniform) {
    std::span<const float> values = parameters_.values(uniform.parameter);
    // The clamp keeps subspan within its precondition. An offset at or past the end gives an empty
    // span, and the registers are then sent as zeros.
    values = values.subspan(std::min(uniform.offset, values.size()));
    // Clearing every register first means that components without a value go out as 0 and nothing
    // remains from the previous upload through this shared buffer.
    registers_.assign(static_cast<std::size_t>(uniform.registerCount) * 4, 0.0f);
    // Register k holds row k % rows of element k / rows, one column a component.
    for (int k = 0; k < uniform.registerCount; ++k) {
        // Rows are packed in the value but padded to four components in the registers. With 3
        // columns, register 1 takes values 3, 4 and 5 into floats 4, 5 and 6 of the buffer, and
        // float 7, its w, stays 0.
        const std::size_t first = static_cast<std::size_t>(k) * static_cast<std::size_t>(uniform.columns);
        for (int c = 0; c < std::min(uniform.columns, 4); ++c) {
            const std::size_t at = first + static_cast<std::size_t>(c);
            // The program may occupy more registers than the parameter has rows for; the surplus
            // keeps its zeros instead of reading past the end of the value.
            if (at < values.size())
                registers_[static_cast<std::size_t>(k) * 4 + static_cast<std::size_t>(c)] = values[at];
        }
    }
    const UINT start = static_cast<UINT>(uniform.firstRegister);
    const UINT count = static_cast<UINT>(uniform.registerCount);
    if (use.kind == shader::ProgramKind::Vertex) {
        device_->SetVertexShaderConstantF(start, registers_.data(), count);
    } else {
        device_->SetPixelShaderConstantF(start, registers_.data(), count);
    }
}

void Effect::bindSampler(const SamplerUse& use) {
    const SamplerSetup& setup = samplers_[use.sampler];
    // A sampler without a texture of its own leaves the device's texture in place, while a texture
    // parameter that is currently null does go to the device.
    if (setup.texture) device_->SetTexture(use.deviceSampler, parameters_.texture(*setup.texture));
    for (const auto& [type, value] : setup.states) device_->SetSamplerState(use.deviceSampler, type, value);
}

void Effect::refresh(std::size_t parameter) {
    // Outside an applied pass there is nothing to bring up to date: the next Pass sends the stored
    // values anyway.
    if (!appliedPass_) return;
    const PassData& pass = techniques_[technique_].passes[*appliedPass_];
    const bool texture = parameters_.isTexture(parameter);
    for (const ProgramUse* use : {&pass.vertex, &pass.pixel}) {
        if (texture) {
            for (const SamplerUse& sampler : use->samplers) {
                // Compares an optional with an index, so a sampler without a texture matches
                // nothing. One texture can feed several samplers, hence no stop at the first
                // match.
                if (samplers_[sampler.sampler].texture == parameter) {
                    device_->SetTexture(sampler.deviceSampler, parameters_.texture(parameter));
                }
            }
        } else {
            for (const UniformUse& uniform : use->uniforms) {
                // Goes on after a match because one parameter can stand behind several uniforms,
                // for instance when members of a structure bind to it at different offsets, and
                // behind uniforms of both programs.
                if (uniform.parameter == parameter) upload(*use, uniform);
            }
        }
    }
    // Runs after the uniforms, as in applyPass, so that a register written from this parameter by
    // both ends up with the pass's own assignment.
    for (const NumericState& numeric : pass.numericStates)
        if (numeric.parameter == parameter) applyNumeric(numeric);
}

void Effect::saveState(const TechniqueData& technique, DWORD flags) {
    try {
        // Appends to saved_, which must be empty at this point; it is, because releaseReferences
        // resets the record after every use.
        recordState(technique, flags);
    } catch (...) {
        // Short of memory nothing stays saved, and no reference is kept.
        saved_.releaseReferences();
        throw;
    }
    // Set only once the record is complete. After an exception it stays false, so neither End nor
    // the destructor works from a half-filled record.
    stateSaved_ = true;
}

// Works in two steps: it gathers what any pass of the technique may change, then reads those
// values from the device. This has to happen before the first pass is applied, or the effect's own
// settings would be saved. The sets merge repeats, so a state set by three passes is read and
// restored once.
void Effect::recordState(const TechniqueData& technique, DWORD flags) {
    const bool saveShaders = (flags & D3DXFX_DONOTSAVESHADERSTATE) == 0;
    const bool saveSamplers = (flags & D3DXFX_DONOTSAVESAMPLERSTATE) == 0;
    std::set<D3DRENDERSTATETYPE> renderStates;
    std::set<std::pair<DWORD, D3DSAMPLERSTATETYPE>> samplerStates;
    std::set<std::pair<DWORD, D3DTEXTURESTAGESTATETYPE>> stageStates;
    std::set<DWORD> textures;
    bool vertexShader = false;
    bool pixelShader = false;
    std::set<D3DTRANSFORMSTATETYPE> transforms;
    std::set<DWORD> vertexConstants, pixelConstants;
    for (const PassData& pass : technique.passes) {
        for (const auto& [type, value] : pass.renderStates) renderStates.insert(type);
        for (const NumericState& numeric : pass.numericStates) {
            // Constant runs are split into single registers: 16 values from register 4 on give 16
            // / 4 = 4 entries, registers 4 to 7. Overlapping runs of different passes merge that
            // way. Transforms use no registers and go into their own set by type.
            const DWORD registers =
                numeric.target == NumericState::Target::Transform
                    ? 0
                    : static_cast<DWORD>(
                          (numeric.parameter ? parameters_.values(*numeric.parameter).size() : numeric.values.size()) /
                          4);
            if (numeric.target == NumericState::Target::Transform)
                transforms.insert(static_cast<D3DTRANSFORMSTATETYPE>(numeric.index));
            for (DWORD r = 0; r < registers; ++r)
                (numeric.target == NumericState::Target::VertexConstants ? vertexConstants : pixelConstants)
                    .insert(numeric.index + r);
        }
        for (const auto& [stage, type, value] : pass.stageStates) stageStates.emplace(stage, type);
        // Once one pass sets a vertex shader the flag stays true for the technique. If no pass
        // does, the device's shader is never replaced and needs no saving.
        vertexShader = vertexShader || (saveShaders && pass.vertexShader != nullptr);
        pixelShader = pixelShader || (saveShaders && pass.pixelShader != nullptr);
        // D3DXFX_DONOTSAVESAMPLERSTATE skips just the textures and sampler states below; whatever
        // this pass added to the other sets above is still saved.
        if (!saveSamplers) continue;
        // Mirrors what bindSampler will change for the same use: the texture when the setup has
        // one, and each state type in its list. The two have to stay in step, or a change made by
        // a pass would not be undone by End.
        auto note = [&](const SamplerUse& sampler) {
            const SamplerSetup& setup = samplers_[sampler.sampler];
            if (setup.texture) textures.insert(sampler.deviceSampler);
            for (const auto& [type, value] : setup.states) samplerStates.emplace(sampler.deviceSampler, type);
        };
        for (const ProgramUse* use : {&pass.vertex, &pass.pixel})
            for (const SamplerUse& sampler : use->samplers) note(sampler);
        for (const SamplerUse& sampler : pass.samplerBindings) note(sampler);
        for (const auto& [sampler, parameter] : pass.textures) textures.insert(sampler);
        for (const auto& [sampler, type, value] : pass.samplerStates) samplerStates.emplace(sampler, type);
    }
    // A state the device cannot report is not restored either.
    for (D3DRENDERSTATETYPE type : renderStates) {
        DWORD value = 0;
        if (SUCCEEDED(device_->GetRenderState(type, &value))) saved_.renderStates.emplace_back(type, value);
    }
    for (const auto& [sampler, type] : samplerStates) {
        DWORD value = 0;
        if (SUCCEEDED(device_->GetSamplerState(sampler, type, &value))) {
            saved_.samplerStates.emplace_back(sampler, type, value);
        }
    }
    for (const auto& [stage, type] : stageStates) {
        DWORD value = 0;
        if (SUCCEEDED(device_->GetTextureStageState(stage, type, &value)))
            saved_.stageStates.emplace_back(stage, type, value);
    }
    for (D3DTRANSFORMSTATETYPE type : transforms) {
        D3DMATRIX m;
        if (SUCCEEDED(device_->GetTransform(type, &m))) saved_.transforms.emplace_back(type, m);
    }
    for (DWORD r : vertexConstants) {
        std::array<float, 4> v{};
        if (SUCCEEDED(device_->GetVertexShaderConstantF(r, v.data(), 1))) saved_.vertexConstants.emplace_back(r, v);
    }
    for (DWORD r : pixelConstants) {
        std::array<float, 4> v{};
        if (SUCCEEDED(device_->GetPixelShaderConstantF(r, v.data(), 1))) saved_.pixelConstants.emplace_back(r, v);
    }
    // Room first: a reference taken must land in the record that gives it back.
    saved_.textures.reserve(textures.size());
    for (DWORD sampler : textures) {
        IDirect3DBaseTexture9* texture = nullptr;
        if (SUCCEEDED(device_->GetTexture(sampler, &texture))) saved_.textures.emplace_back(sampler, texture);
    }
    // GetVertexShader adds a reference, which releaseReferences gives back. The flag takes the
    // outcome of the call, so a failed read is not mistaken for a null shader.
    if (vertexShader) saved_.vertexShaderSaved = SUCCEEDED(device_->GetVertexShader(&saved_.vertexShader));
    if (pixelShader) saved_.pixelShaderSaved = SUCCEEDED(device_->GetPixelShader(&saved_.pixelShader));
}

// Puts back what recordState read. The saved references are dropped after the Set calls and not
// before, because the record may hold the last reference to a texture or shader that the
// application released in the meantime.
void Effect::restoreState() {
    for (const auto& [type, value] : saved_.renderStates) device_->SetRenderState(type, value);
    for (const auto& [sampler, type, value] : saved_.samplerStates) device_->SetSamplerState(sampler, type, value);
    for (const auto& [stage, type, value] : saved_.stageStates) device_->SetTextureStageState(stage, type, value);
    for (const auto& [sampler, texture] : saved_.textures) device_->SetTexture(sampler, texture);
    for (const auto& [type, m] : saved_.transforms) device_->SetTransform(type, &m);
    for (const auto& [r, v] : saved_.vertexConstants) device_->SetVertexShaderConstantF(r, v.data(), 1);
    for (const auto& [r, v] : saved_.pixelConstants) device_->SetPixelShaderConstantF(r, v.data(), 1);
    if (saved_.vertexShaderSaved) device_->SetVertexShader(saved_.vertexShader);
    if (saved_.pixelShaderSaved) device_->SetPixelShader(saved_.pixelShader);
    saved_.releaseReferences();
    stateSaved_ = false;
}

HRESULT Effect::Begin(UINT* pPasses, DWORD Flags) {
    return kernel::guardCall("ID3DXEffect::Begin", [&] { return begin(pPasses, Flags); });
}

HRESULT Effect::begin(UINT* pPasses, DWORD Flags) {
    // Cleared before the checks, so a caller that ignores a failure sees 0 passes and its loop
    // does not run.
    if (pPasses != nullptr) *pPasses = 0;
    if (begun_) return fail(D3DERR_INVALIDCALL, "Begin", "already begun: End comes first");
    if (technique_ >= techniques_.size()) return fail(D3DERR_INVALIDCALL, "Begin", "the effect has no technique");
    const TechniqueData& technique = techniques_[technique_];
    // Saving comes before begun_ is set. If it throws, the effect still counts as not begun, and
    // the application can call Begin again without an End.
    if ((Flags & D3DXFX_DONOTSAVESTATE) == 0) saveState(technique, Flags);
    begun_ = true;
    if (pPasses != nullptr) *pPasses = static_cast<UINT>(technique.passes.size());
    return D3D_OK;
}

HRESULT Effect::Pass(UINT Pass) {
    return kernel::guardCall("ID3DXEffect::Pass", [&] { return applyPass(Pass); });
}

HRESULT Effect::applyPass(UINT Pass) {
    // Without this check a pass could change device states that no Begin had recorded, and End
    // would refuse to undo them.
    if (!begun_) return fail(D3DERR_INVALIDCALL, "Pass", "called outside Begin and End");
    const TechniqueData& technique = techniques_[technique_];
    if (Pass >= technique.passes.size()) {
        return fail(D3DERR_INVALIDCALL, "Pass",
                    "pass " + std::to_string(Pass) + " of technique '" + technique.name + "', which has " +
                        std::to_string(technique.passes.size()));
    }
    const PassData& pass = technique.passes[Pass];
    for (const auto& [type, value] : pass.renderStates) device_->SetRenderState(type, value);
    if (pass.vertexShader != nullptr) device_->SetVertexShader(pass.vertexShader);
    if (pass.pixelShader != nullptr) device_->SetPixelShader(pass.pixelShader);
    // Uniforms and samplers are sent in full on every Pass, whether or not their values changed,
    // since other drawing may have overwritten the registers and samplers in between.
    for (const ProgramUse* use : {&pass.vertex, &pass.pixel}) {
        for (const SamplerUse& sampler : use->samplers) bindSampler(sampler);
        for (const UniformUse& uniform : use->uniforms) upload(*use, uniform);
    }
    // The pass's own indexed states come last, so that they win.
    for (const SamplerUse& sampler : pass.samplerBindings) bindSampler(sampler);
    for (const auto& [sampler, parameter] : pass.textures) device_->SetTexture(sampler, parameters_.texture(parameter));
    for (const auto& [sampler, type, value] : pass.samplerStates) device_->SetSamplerState(sampler, type, value);
    for (const auto& [stage, type, value] : pass.stageStates) device_->SetTextureStageState(stage, type, value);
    // Follows the uniform uploads, so a constant register that the pass assigns itself keeps the
    // assigned value even if a uniform occupies it too.
    for (const NumericState& numeric : pass.numericStates) applyNumeric(numeric);
    // Recorded last, once the pass's states have been sent. A call refused for its index leaves
    // the earlier applied pass in force, and refresh() goes on serving that one.
    appliedPass_ = Pass;
    return D3D_OK;
}

HRESULT Effect::End() {
    return kernel::guardCall("ID3DXEffect::End", [&]() -> HRESULT {
        if (!begun_) return fail(D3DERR_INVALIDCALL, "End", "called without Begin");
        // Begin may have been told to save nothing, in which case the states of the last pass stay
        // on the device.
        if (stateSaved_) restoreState();
        begun_ = false;
        // Ends the immediate forwarding of values; refresh() would otherwise keep writing to a
        // device that now belongs to other drawing.
        appliedPass_.reset();
        return D3D_OK;
    });
}

HRESULT Effect::OnLostDevice() {
    // Shader objects hold nothing of the device's memory and stay; textures
    // in the default pool must be let go before the device can be reset.
    parameters_.releaseDefaultPoolTextures();
    return D3D_OK;
}

// There is nothing to rebuild here, as the shader objects were kept through the reset.
HRESULT Effect::OnResetDevice() { return D3D_OK; }

}  // namespace

// Takes the description by value because the Effect empties it. On success the caller owns the
// single reference the object was created with. On failure past the pointer check `*effect` is
// null, and `error`, if given, is filled when the effect cannot be resolved but not for a null
// argument or a shortage of memory.
HRESULT createEffect(IDirect3DDevice9* device, shader::EffectDescription description, ID3DXEffect** effect,
                     std::string* error) {
    if (effect == nullptr || device == nullptr) {
        OutputDebugStringA("D3DX: createEffect: null device or result pointer");
        return D3DERR_INVALIDCALL;
    }
    *effect = nullptr;
    return kernel::guardCall("D3DX: createEffect", [&]() -> HRESULT {
        // Starts with one reference, which `made` holds until the end. Its deleter calls Release
        // instead of delete, as the destructor is private, and that also frees the shaders made
        // before a failure.
        auto* object = new Effect(device, description);
        // Released on every way out but success, an allocation that fails included.
        std::unique_ptr<Effect, void (*)(Effect*)> made(object, [](Effect* e) { e->Release(); });
        std::string reason;
        // Must succeed before the object is handed out: until then the effect has no techniques in
        // device terms and samplers_ is unfilled.
        if (!object->resolve(reason)) {
            if (error != nullptr) *error = reason;
            OutputDebugStringA(("D3DX: the effect cannot be used: " + reason).c_str());
            return D3DXERR_INVALIDDATA;
        }
        *effect = made.release();
        return D3D_OK;
    });
}

}  // namespace platform::d3dx9
