// compileEffect: preprocesses, parses and checks the source, then builds the
// effect's description: parameters with defaults and annotations, sampler
// states, and each pass's states with its programs lowered to IR.
#include "platform/shader/internal/effect_states.h"
#include "platform/shader/internal/lowering.h"
#include "platform/shader/internal/shader_models.h"
#include "platform/shader/shader_bytecode.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace platform::shader {
namespace {

using namespace internal;

// Only the left word is folded, so the right one has to be passed in lower case: "NULL" and "Null"
// both match "null". The length test comes first, so a mere prefix does not match and the loop
// stays within both strings.
bool sameWord(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != b[k]) return false;
    return true;
}

// Walks a parsed unit once and turns it into the description, for a single call of build(). Faulty
// items are reported to the shared diagnostics and mostly skipped rather than ending the walk, so
// one compile can report several mistakes. What build() returns therefore counts only if the error
// count is still zero afterwards. The unit and the diagnostics are held by reference and must
// outlive the builder.
class EffectBuilder {
public:
    EffectBuilder(const TranslationUnit& unit, Diagnostics& diag) : unit_(unit), diag_(diag) {}

    EffectDescription build() {
        EffectDescription effect;
        // Each global is compared with those before it, and the search ends at the first match, so
        // three globals named x give two errors, at the second and the third. Static globals take
        // part, although they do not become parameters.
        for (std::size_t k = 0; k < unit_.globals.size(); ++k)
            for (std::size_t j = 0; j < k; ++j)
                if (unit_.globals[j].name == unit_.globals[k].name) {
                    diag_.error(unit_.globals[k].loc, "redefinition of '" + unit_.globals[k].name + "'");
                    break;
                }
        for (const VarDecl& g : unit_.globals) {
            // Both loops leave quietly when the work budget is spent, so the description may be
            // cut short here. compileEffect turns that into an error and drops the partial result.
            if (diag_.tooManyErrors() || diag_.budgetSpent()) break;
            if (g.isStatic) continue;
            effect.parameters.push_back(parameter(g));
        }
        for (const TechniqueDecl& t : unit_.techniques) {
            if (diag_.tooManyErrors() || diag_.budgetSpent()) break;
            Technique tech;
            tech.name = t.name;
            tech.annotations = annotations(t.annotations);
            for (const PassDecl& p : t.passes) tech.passes.push_back(pass(p));
            effect.techniques.push_back(std::move(tech));
        }
        return effect;
    }

private:
    Parameter parameter(const VarDecl& g) {
        Parameter p;
        p.name = g.name;
        p.semantic = g.semantic;
        p.annotations = annotations(g.annotations);
        p.elements = g.type.arraySize;
        p.rows = g.type.rows;
        p.columns = g.type.cols;
        switch (g.type.base) {
        case BaseType::Bool: p.base = ParameterBase::Bool; break;
        case BaseType::Int: p.base = ParameterBase::Int; break;
        case BaseType::Float: p.base = ParameterBase::Float; break;
        case BaseType::Texture: p.base = ParameterBase::Texture; break;
        case BaseType::Sampler: p.base = ParameterBase::Sampler; break;
        case BaseType::String: p.base = ParameterBase::String; break;
        case BaseType::Struct: p.base = ParameterBase::Struct; break;
        // The walk goes on with p.base left as it was, which does no harm because the reported
        // error makes the whole compile fail.
        case BaseType::Void: diag_.error(g.loc, "'" + g.name + "' cannot be void"); break;
        }
        // For numbers the shape decides the class, and whatever is neither scalar nor vector
        // counts as a matrix. Everything else is an object, apart from structs.
        if (g.type.isNumeric()) {
            p.cls = g.type.shape == Shape::Scalar   ? ParameterClass::Scalar
                    : g.type.shape == Shape::Vector ? ParameterClass::Vector
                                                    : ParameterClass::Matrix;
        } else {
            p.cls = g.type.base == BaseType::Struct ? ParameterClass::Struct : ParameterClass::Object;
        }
        if (g.type.isNumeric() || g.type.base == BaseType::Struct) {
            // Numbers and structs start as zeros at full size, so a parameter without an
            // initializer, or with one that cannot be evaluated, still has a value for each of its
            // components.
            p.defaultValue.assign(static_cast<std::size_t>(componentCount(unit_, g.type)), 0.0f);
            if (g.init) {
                if (auto v = evaluateGlobalInitializer(unit_, g, diag_)) p.defaultValue = *v;
            }
        } else if (g.init && g.type.base != BaseType::String) {
            diag_.error(g.init->loc, "'" + g.name + "' cannot have an initializer");
        }
        if (g.hasSamplerState && g.type.base != BaseType::Sampler)
            diag_.error(g.loc, "sampler_state assigned to '" + g.name + "', which is not a sampler");
        for (const StateDecl& s : g.samplerStates) {
            // A filter set stands for three states, which samplerState() cannot return, so it is
            // expanded straight into the list. The index -1 says that no pass slot is named: the
            // states belong to the sampler that declares them.
            if (const StateInfo* info = findSamplerState(s.name); info && info->kind == StateKind::FilterSet) {
                filterSet(s, -1, p.samplerStates);
                continue;
            }
            // A state that fails has been dealt with by samplerState() and is left out, and the
            // remaining states are still checked.
            if (auto a = samplerState(s)) p.samplerStates.push_back(*a);
        }
        return p;
    }

    // Annotations have to be literals and are never evaluated as expressions. The value pointer is
    // followed without a test, so each declaration must arrive with a value.
    std::vector<Annotation> annotations(const std::vector<AnnotationDecl>& decls) {
        std::vector<Annotation> out;
        for (const AnnotationDecl& d : decls) {
            Annotation a;
            a.name = d.name;
            if (d.type.base == BaseType::String) {
                a.base = ParameterBase::String;
                if (d.value->kind != ExprKind::StringLiteral)
                    diag_.error(d.value->loc, "annotation '" + d.name + "' must be a string");
                a.text = d.value->text;
            } else {
                // Types other than int, bool and string are recorded as float. The numbers
                // themselves are kept as floats whichever base is recorded.
                a.base = d.type.base == BaseType::Int    ? ParameterBase::Int
                         : d.type.base == BaseType::Bool ? ParameterBase::Bool
                                                         : ParameterBase::Float;
                literalValues(*d.value, a.values);
            }
            out.push_back(std::move(a));
        }
        return out;
    }
    // Appends the numbers of a literal tree to out in source order, flattening nested constructors
    // and lists. For example {1, -float2(2, 3)} gives 1, -2, -3.
    void literalValues(const Expr& e, std::vector<float>& out) {
        switch (e.kind) {
        case ExprKind::IntLiteral:
        case ExprKind::FloatLiteral:
        case ExprKind::BoolLiteral: out.push_back(literalToFloat(e.number)); return;
        case ExprKind::Unary:
            if (e.text == "-" || e.text == "+") {
                // The operand may append several numbers, and out may already hold those of
                // earlier siblings. Remembering the size limits the sign change to what this
                // operand added.
                const std::size_t before = out.size();
                literalValues(*e.kids[0], out);
                if (e.text == "-")
                    for (std::size_t k = before; k < out.size(); ++k) out[k] = -out[k];
                return;
            }
            break;
        case ExprKind::Constructor:
        case ExprKind::InitList:
            for (const ExprPtr& k : e.kids) literalValues(*k, out);
            return;
        default: break;
        }
        // Reached by every kind not handled above, such as a name or a binary operator, and by
        // unary operators other than plus and minus.
        diag_.error(e.loc, "annotation value must be a literal");
    }

    // Reduces a state's value to the 32-bit word that is stored for it: the bit pattern of the
    // number for float states, an integer for the others. The simple forms are settled here, and
    // anything else goes to constantStateValue().
    std::optional<std::uint32_t> stateValue(const Expr& e, const StateInfo& info, const std::string& stateName) {
        switch (e.kind) {
        case ExprKind::BoolLiteral:
        case ExprKind::IntLiteral:
        case ExprKind::FloatLiteral:
            // The kind of the state decides the encoding, not the kind of the literal: 1 becomes
            // 0x3F800000 for a float state and stays 1 for an integer one. The bits are copied
            // with memcpy because reading a float through an integer pointer is undefined.
            if (info.kind == StateKind::Float) {
                const float f = literalToFloat(e.number);
                std::uint32_t bits = 0;
                std::memcpy(&bits, &f, sizeof bits);
                return bits;
            }
            return static_cast<std::uint32_t>(literalToInteger(e.number));
        case ExprKind::Name: {
            // The order of lookup matters: the names of the state's own kind come first, then the
            // boolean names, then globals, so a predefined name hides a global of the same
            // spelling. For a Bool state the second lookup would only repeat the first, and a
            // ZBuffer state does without it.
            if (auto v = namedStateValue(info.kind, e.text)) return v;
            if (info.kind != StateKind::Bool && info.kind != StateKind::ZBuffer) {
                if (auto v = namedStateValue(StateKind::Bool, e.text)) return v;
            }
            bool global = false;
            // The unit is searched before evaluating so that a misspelt name is reported together
            // with the state it was meant for.
            for (const VarDecl& g : unit_.globals) global = global || g.name == e.text;
            if (global) return constantStateValue(e, info, stateName);
            diag_.error(e.loc, "unknown value '" + e.text + "' for state '" + stateName + "'");
            return std::nullopt;
        }
        case ExprKind::Unary:
            // The operand comes back as a bit pattern, so it is turned into a float, negated and
            // turned back: -1.0 goes from 0x3F800000 to 0xBF800000. Names are excluded because a
            // predefined name would yield an integer word, which is not a float's bits; a negated
            // name is evaluated as a whole expression below.
            if (e.text == "-" && info.kind == StateKind::Float && e.kids[0]->kind != ExprKind::Name) {
                if (auto v = stateValue(*e.kids[0], info, stateName)) {
                    float f = 0;
                    std::memcpy(&f, &*v, sizeof f);
                    f = -f;
                    std::uint32_t bits = 0;
                    std::memcpy(&bits, &f, sizeof bits);
                    return bits;
                }
                return std::nullopt;
            }
            break;
        case ExprKind::Binary:
            // Combines flags, each side being a name, a number or a further combination: 1 | 4
            // gives 5. Both sides are worked out before either is tested, so mistakes on both get
            // reported. Joining the bits of two floats would mean nothing, so float states do not
            // come this way.
            if (e.text == "|" && info.kind != StateKind::Float) {
                auto a = stateValue(*e.kids[0], info, stateName);
                auto b = stateValue(*e.kids[1], info, stateName);
                if (a && b) return *a | *b;
                return std::nullopt;
            }
            break;
        case ExprKind::StringLiteral:
        case ExprKind::InitList:
            diag_.error(e.loc, "value of state '" + stateName + "' must be a constant");
            return std::nullopt;
        default: break;
        }
        // The cases that broke out of the switch end here too, for example -1 for an integer state
        // or a sum of constants.
        return constantStateValue(e, info, stateName);
    }

    // Any other constant expression: one number, or for colours a float3 or
    // float4 packed as the device's colours are (alpha, red, green, blue bytes).
    std::optional<std::uint32_t> constantStateValue(const Expr& e, const StateInfo& info,
                                                    const std::string& stateName) {
        const std::optional<std::vector<float>> v = evaluateConstantExpression(unit_, e, diag_);
        if (!v) return std::nullopt;
        // float4(1, 0.5, 0, 1) gives 0xFFFF8000: 0.5 * 255 + 0.5 is 128, or 0x80, in the green
        // byte. A float3 has no alpha and is taken as opaque, so float3(0, 0, 1) gives 0xFF0000FF.
        if (info.kind == StateKind::Color && (v->size() == 3 || v->size() == 4)) {
            auto channel = [](float c) {
                // NaN is the one value unequal to itself and counts as 0. Clamping has to come
                // before the cast, since converting a float outside the range of the integer type
                // is undefined.
                const float clamped = c != c ? 0.0f : std::min(1.0f, std::max(0.0f, c));
                return static_cast<std::uint32_t>(std::floor(clamped * 255.0f + 0.5f));
            };
            const std::uint32_t alpha = v->size() == 4 ? channel((*v)[3]) : 255u;
            return alpha << 24 | channel((*v)[0]) << 16 | channel((*v)[1]) << 8 | channel((*v)[2]);
        }
        // A single number is accepted for a colour as well and goes through the integer conversion
        // below, as an already packed value.
        if (v->size() != 1) {
            diag_.error(e.loc, "value of state '" + stateName + "' must be a single number" +
                                   (info.kind == StateKind::Color ? " or a colour" : ""));
            return std::nullopt;
        }
        if (info.kind == StateKind::Float) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &(*v)[0], sizeof bits);
            return bits;
        }
        return static_cast<std::uint32_t>(literalToInteger((*v)[0]));
    }

    // Filter = MIN_MAG_MIP_LINEAR (or MIN_POINT_MAG_LINEAR_MIP_POINT, or one
    // filter such as Linear or Anisotropic for all three).
    bool filterSet(const StateDecl& s, int index, std::vector<StateAssignment>& out) {
        // A value that is not a bare name leaves the text empty, and the word loop below refuses
        // empty text. Upper case makes the comparisons with the words independent of the source's
        // spelling.
        std::string text = s.value && s.value->kind == ExprKind::Name ? s.value->text : std::string();
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::uint32_t values[3] = {0, 0, 0};  // min, mag, mip
        bool set[3] = {false, false, false};
        if (auto single = namedStateValue(StateKind::Filter, text)) {
            values[0] = values[1] = *single;
            // Values from 3 upwards exist for minifying and magnifying only, so 3 becomes 3, 3, 2
            // while 1 stays 1, 1, 1.
            values[2] = *single == 3 || *single > 3 ? 2 : *single;  // the mip filter is point or linear
            set[0] = set[1] = set[2] = true;
        } else {
            // Stage words wait in pending until a filter word gives all of them its value.
            // MIN_POINT_MAG_MIP_LINEAR sets min to 1 at POINT, then mag and mip to 2 at LINEAR.
            std::vector<int> pending;
            std::size_t p = 0;
            bool ok = !text.empty();
            // Running up to and including the end of the text makes a trailing underscore yield an
            // empty word, which is refused. After the last word p is one past the size, and the
            // loop ends.
            while (ok && p <= text.size()) {
                const std::size_t end = std::min(text.find('_', p), text.size());
                const std::string word = text.substr(p, end - p);
                p = end + 1;
                if (word == "MIN")
                    pending.push_back(0);
                else if (word == "MAG")
                    pending.push_back(1);
                else if (word == "MIP")
                    pending.push_back(2);
                else if ((word == "POINT" || word == "LINEAR") && !pending.empty()) {
                    for (int k : pending) {
                        values[k] = word == "POINT" ? 1 : 2;
                        set[k] = true;
                    }
                    pending.clear();
                } else {
                    ok = false;
                }
            }
            // Refuses stage words with no filter after them, as in MIN_LINEAR_MAG, and sets that
            // leave a stage out, as in MIN_LINEAR. Nothing has been added to out by then.
            ok = ok && pending.empty() && set[0] && set[1] && set[2];
            if (!ok) {
                diag_.error(s.value ? s.value->loc : s.loc, "unknown value for state 'Filter'");
                return false;
            }
        }
        // The order has to match the positions in values: min, mag, mip.
        static const char* const names[3] = {"MinFilter", "MagFilter", "MipFilter"};
        for (int k = 0; k < 3; ++k) {
            StateAssignment a;
            a.name = names[k];
            a.value = values[k];
            a.index = index;
            a.line = s.loc.line;
            out.push_back(a);
        }
        return true;
    }

    // Handles one entry of a sampler's own state block. A texture is recorded by name and
    // everything else as a 32-bit word. The stored name comes from the state table, not from the
    // source.
    std::optional<StateAssignment> samplerState(const StateDecl& s) {
        const StateInfo* info = findSamplerState(s.name);
        if (!info) {
            diag_.error(s.loc, "unknown state '" + s.name + "'");
            return std::nullopt;
        }
        StateAssignment a;
        a.name = info->name;
        a.line = s.loc.line;
        if (info->kind == StateKind::Texture) {
            std::string ref = s.reference;
            if (ref.empty() && s.value && s.value->kind == ExprKind::Name) ref = s.value->text;
            if (ref.empty()) {
                diag_.error(s.loc, "Texture must name a texture parameter");
                return std::nullopt;
            }
            // The search keeps the last match, which makes no difference in an accepted effect
            // because build() reports duplicate names as errors.
            const VarDecl* t = nullptr;
            for (const VarDecl& g : unit_.globals)
                if (g.name == ref) t = &g;
            if (!t || t->type.base != BaseType::Texture) {
                diag_.error(s.loc, "'" + ref + "' is not a texture");
                return std::nullopt;
            }
            a.textureName = ref;
            return a;
        }
        if (!s.value) {
            diag_.error(s.loc, "value of state '" + a.name + "' must be a constant");
            return std::nullopt;
        }
        auto v = stateValue(*s.value, *info, a.name);
        if (!v) return std::nullopt;
        a.value = *v;
        return a;
    }

    // A transform or a run of constant registers: a uniform parameter of the
    // right shape (read when the pass is applied), or a constant expression.
    std::optional<StateAssignment> numericState(const StateDecl& s, const StateInfo& info, int index) {
        const bool matrix = info.kind == StateKind::Matrix;
        const std::string name = info.name;
        // This tests the index as written, so an explicit index of 0 passes for any matrix, while
        // 1 or more needs one of the two transforms that come in several.
        if (matrix && s.index > 0 && name != "WorldTransform" && name != "TextureTransform") {
            diag_.error(s.loc, "state '" + name + "' takes no index");
            return std::nullopt;
        }
        // The limit is exclusive: WorldTransform takes 0 to 255 and TextureTransform 0 to 7. An
        // index of -1, for a state without one, passes.
        const int limit = name == "WorldTransform" ? 256 : name == "TextureTransform" ? 8 : 1 << 16;
        if (index >= limit) {
            diag_.error(s.loc, "index " + std::to_string(index) + " of state '" + name + "' is out of range");
            return std::nullopt;
        }
        StateAssignment a;
        a.name = name;
        a.index = index;
        a.line = s.loc.line;
        const char* shape = matrix ? "a float4x4" : "a float4 or a float4x4";
        std::string ref = s.reference;
        if (ref.empty() && s.value && s.value->kind == ExprKind::Name) ref = s.value->text;
        const VarDecl* global = nullptr;
        for (const VarDecl& g : unit_.globals)
            if (g.name == ref) global = &g;
        // Only a global that can change after compiling is bound by name. Static and const globals
        // fall through and are evaluated as constants, so they never appear as a parameter name in
        // the assignment.
        if (global && !global->isStatic && !global->isConst) {
            const Type& t = global->type;
            // A float4x4 suits both kinds of state, a float4 only a run of registers. Arrays,
            // other sizes and other base types are refused here, so whoever applies the pass can
            // rely on 4 or 16 floats.
            const bool fits = t.base == BaseType::Float && !t.isArray() &&
                              (t.shape == Shape::Matrix ? t.rows == 4 && t.cols == 4
                                                        : !matrix && t.shape == Shape::Vector && t.cols == 4);
            if (!fits) {
                diag_.error(s.loc, "value of state '" + name + "' must be " + shape + "; '" + ref + "' is not");
                return std::nullopt;
            }
            a.parameterName = ref;
            return a;
        }
        if (!s.value) {
            diag_.error(s.loc, "value of state '" + name + "' must be " + shape);
            return std::nullopt;
        }
        std::optional<std::vector<float>> v = evaluateConstantExpression(unit_, *s.value, diag_);
        if (!v) return std::nullopt;
        // A constant is judged by its count: 16 numbers suit either kind, 4 only registers.
        if (v->size() != 16 && (matrix || v->size() != 4)) {
            diag_.error(s.value->loc, "value of state '" + name + "' must be " + shape + ", not " +
                                          std::to_string(v->size()) + " numbers");
            return std::nullopt;
        }
        a.values = std::move(*v);
        return a;
    }

    Pass pass(const PassDecl& p) {
        Pass out;
        out.name = p.name;
        out.annotations = annotations(p.annotations);
        std::vector<std::pair<const StateDecl*, bool>> asmBlocks;  // assembled once the pass's samplers are known
        for (const StateDecl& s : p.states) {
            if (diag_.tooManyErrors() || diag_.budgetSpent()) break;
            // Pass states are looked up first, so a name found in both tables is taken as a pass
            // state. The tests that follow go from special kinds to general ones, and only what
            // none of them claims reaches stateValue() at the end.
            const StateInfo* info = findPassState(s.name);
            bool samplerState = false;
            if (!info) {
                // A sampler's state set from a pass, for the sampler its index names.
                info = findSamplerState(s.name);
                samplerState = info != nullptr && info->kind != StateKind::Texture;
            }
            if (!info) {
                diag_.error(s.loc, "unknown state '" + s.name + "'");
                continue;
            }
            if (info->kind == StateKind::Unsupported) {
                diag_.error(s.loc, "state '" + std::string(info->name) + "' is not supported yet: " + info->why);
                continue;
            }
            const bool indexed = samplerState || info->target != StateTarget::Render;
            if (s.index >= 0 && !indexed && info->kind != StateKind::Shader) {
                diag_.error(s.loc, "state '" + std::string(info->name) + "' takes no index");
                continue;
            }
            // A missing index on an indexed state means slot 0, so a plain MinFilter in a pass
            // sets sampler 0. States without an index carry -1.
            const int index = indexed ? std::max(s.index, 0) : -1;
            if (samplerState && info->kind == StateKind::FilterSet) {
                filterSet(s, index, out.states);
                continue;
            }
            // Only the name is stored, after checking that it refers to a global of the right
            // type. The Sampler entries made here are what assembled() later searches for the
            // samplers of an asm block.
            if (info->kind == StateKind::Texture || info->kind == StateKind::SamplerRef) {
                const bool texture = info->kind == StateKind::Texture;
                std::string ref = s.reference;
                if (ref.empty() && s.value && s.value->kind == ExprKind::Name) ref = s.value->text;
                const VarDecl* target = nullptr;
                for (const VarDecl& g : unit_.globals)
                    if (g.name == ref) target = &g;
                if (!target || target->type.base != (texture ? BaseType::Texture : BaseType::Sampler)) {
                    diag_.error(s.loc, "'" + ref + "' is not a " + (texture ? "texture" : "sampler"));
                    continue;
                }
                StateAssignment a;
                a.name = info->name;
                (texture ? a.textureName : a.samplerName) = ref;
                a.index = index;
                a.line = s.loc.line;
                out.states.push_back(a);
                continue;
            }
            if (info->kind == StateKind::Shader) {
                const bool vertex = std::strcmp(info->name, "VertexShader") == 0;
                if (s.isAsm) {
                    asmBlocks.push_back({&s, vertex});
                    continue;
                }
                if (!s.isCompile) {
                    // NULL in any letter case, or a literal 0, is valid and adds nothing to the
                    // pass. Any other value that is neither compile nor asm is an error.
                    const bool null =
                        s.value && ((s.value->kind == ExprKind::Name && sameWord(s.value->text, "null")) ||
                                    (s.value->kind == ExprKind::IntLiteral && s.value->number == 0));
                    if (!null)
                        diag_.error(s.loc,
                                    std::string(info->name) + " must be assigned 'compile profile Entry()' or NULL");
                    continue;
                }
                // The result is null when the compile failed, in which case the error reported for
                // it matters and not the pass.
                auto program = compile(s, vertex);
                (vertex ? out.vertexShader : out.pixelShader) = program;
                continue;
            }
            if (info->kind == StateKind::Matrix || info->kind == StateKind::Registers) {
                if (auto a = numericState(s, *info, index)) out.states.push_back(std::move(*a));
                continue;
            }
            if (!s.value) {
                diag_.error(s.loc, "value of state '" + std::string(info->name) + "' must be a constant");
                continue;
            }
            if (auto v = stateValue(*s.value, *info, info->name)) {
                StateAssignment a;
                a.name = info->name;
                a.value = *v;
                a.index = index;
                a.line = s.loc.line;
                out.states.push_back(a);
            }
        }
        // Run after the loop so that a Sampler[n] written below the asm block in the same pass
        // still binds it.
        for (const auto& [decl, vertex] : asmBlocks) assembled(*decl, vertex, out);
        return out;
    }

    // An asm block: its tokens through the assembler, its program through the
    // byte code translator. Its samplers are the pass's Sampler[n] states.
    void assembled(const StateDecl& s, bool vertex, Pass& out) {
        const std::string file = diag_.fileName(s.loc.file);
        const AssembleResult result = assembleShader(s.asmSource, file);
        if (!result.success) {
            // "file(line): error: message" -> the same line of this file.
            std::size_t start = 0;
            while (start < result.messages.size()) {
                std::size_t end = result.messages.find('\n', start);
                if (end == std::string::npos) end = result.messages.size();
                const std::string line = result.messages.substr(start, end - start);
                start = end + 1;
                SourceLocation at = s.loc;
                const std::size_t open = line.find('('), close = line.find("): error: ");
                if (open != std::string::npos && close != std::string::npos && close > open) {
                    at.line = std::atoi(line.c_str() + open + 1);
                    at.column = 1;
                    diag_.error(at, "asm: " + line.substr(close + 10));
                } else if (!line.empty()) {
                    diag_.error(at, "asm: " + line);
                }
            }
            return;
        }
        std::string problem;
        std::optional<Program> program = programFromBytecode(result.tokens, &problem);
        if (!program) {
            diag_.error(s.loc, "asm: " + problem);
            return;
        }
        // The kind comes from the assembled code, so it can disagree with the state the block is
        // assigned to. The message names the opposite of the expected kind, as there are just two.
        if ((program->kind == ProgramKind::Vertex) != vertex) {
            diag_.error(s.loc, std::string("the asm block is a ") + (vertex ? "pixel" : "vertex") +
                                   " shader, assigned to " + (vertex ? "VertexShader" : "PixelShader"));
            return;
        }
        // Byte code knows samplers by slot number only, so each slot gets its name from the pass.
        // If the pass sets Sampler[n] twice, the later one counts.
        for (SamplerBinding& b : program->samplers) {
            const StateAssignment* bound = nullptr;
            for (const StateAssignment& a : out.states)
                if (a.name == "Sampler" && a.index == b.slot && !a.samplerName.empty()) bound = &a;
            const bool read = std::any_of(program->code.begin(), program->code.end(), [&](const Instruction& ins) {
                return (ins.op == Op::Sample || ins.op == Op::SampleLod) &&
                       ins.index == static_cast<std::uint32_t>(b.slot);
            });
            if (bound) {
                b.name = bound->samplerName;
            } else if (!read) {
                b.name.clear();  // a slot below the highest read, unused
            } else {
                diag_.error(s.loc, "the asm block samples s" + std::to_string(b.slot) +
                                       ": the pass binds it with Sampler[" + std::to_string(b.slot) + "] = <sampler>");
                // Leaving here stores neither program nor tokens, so the pass never holds an asm
                // shader with a sampler missing.
                return;
            }
        }
        // The program becomes const and shared from here on, so the sampler names have to be
        // settled before this move. The tokens are kept beside it for asm blocks; compile() yields
        // a program alone.
        auto shared = std::make_shared<const Program>(std::move(*program));
        (vertex ? out.vertexShader : out.pixelShader) = shared;
        (vertex ? out.vertexFunction : out.pixelFunction) = result.tokens;
    }

    std::shared_ptr<const Program> compile(const StateDecl& s, bool vertex) {
        const std::optional<ShaderModel> model = shaderModelNamed(s.profile);
        // An unknown profile leaves the model empty, and testing it first keeps it from being read
        // before the error below is reported.
        const bool isVertexProfile = model && model->kind == ProgramKind::Vertex;
        if (!model) {
            diag_.error(s.loc, "unknown compile target '" + s.profile + "'");
            return nullptr;
        }
        if (vertex != isVertexProfile) {
            diag_.error(s.loc, "'" + s.profile + "' is not a " + (vertex ? "vertex" : "pixel") + " shader target");
            return nullptr;
        }
        // The space keeps the two parts apart, as neither a profile nor an entry name contains
        // one: "vs_2_0 Main".
        const std::string key = s.profile + " " + s.entry;
        // Arguments can change the program and are not part of the key, so only entries without
        // them are looked up or stored. A null result is stored too, which keeps a failing entry
        // used by several passes from being lowered and reported again.
        if (s.compileArgs.empty()) {
            auto it = cache_.find(key);
            if (it != cache_.end()) return it->second;
        }
        EntryRequest request;
        request.kind = vertex ? ProgramKind::Vertex : ProgramKind::Pixel;
        request.profile = s.profile;
        request.entry = s.entry;
        request.loc = s.entryLoc;
        request.arguments = &s.compileArgs;
        std::shared_ptr<const Program> program = lowerEntryPoint(unit_, request, diag_);
        if (s.compileArgs.empty()) cache_[key] = program;
        return program;
    }

    const TranslationUnit& unit_;
    Diagnostics& diag_;
    // Lives as long as the builder, so passes of different techniques that use the same profile
    // and entry share one program.
    std::map<std::string, std::shared_ptr<const Program>> cache_;
};

}  // namespace

// Runs the stages in order with one diagnostics object, which gathers the messages, the error
// count and the work spent. A caller gets either a complete description or an empty one with
// success false.
CompileResult compileEffect(std::string_view source, const CompileOptions& options) {
    Diagnostics diag(options.fileName);
    CompileResult result;
    std::vector<Token> tokens = preprocess(source, options, diag);
    // Parsing goes ahead even after preprocessor errors, so one compile can report both kinds.
    // Building does not, since it relies on a unit that parsed cleanly.
    TranslationUnit unit = parseTokens(tokens, diag);
    // Frees the token list before the costlier building stage. The parsed unit must therefore not
    // refer back into it.
    tokens.clear();
    if (diag.errorCount() == 0) result.effect = EffectBuilder(unit, diag).build();
    // A spent budget makes the loops stop without a message. Without this error a description cut
    // short would be returned as a success, so the test has to come before success is set.
    if (diag.budgetSpent() && diag.errorCount() == 0) diag.error({}, "compilation exceeds its work limit");
    result.success = diag.errorCount() == 0;
    if (!result.success) result.effect = {};
    // The text is returned after a success as well, which is how warnings reach the caller.
    result.messages = diag.text();
    result.workUnits = diag.work();
    return result;
}

}  // namespace platform::shader
