// compileEffect: preprocesses, parses and checks the source, then builds the
// effect's description: parameters with defaults and annotations, sampler
// states, and each pass's states with its programs lowered to IR.
#include "platform/shader/internal/effect_states.h"
#include "platform/shader/internal/lowering.h"
#include "platform/shader/internal/shader_models.h"

#include <cctype>
#include <cstring>
#include <map>

namespace platform::shader {
namespace {

using namespace internal;

bool sameWord(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != b[k]) return false;
    return true;
}

class EffectBuilder {
public:
    EffectBuilder(const TranslationUnit& unit, Diagnostics& diag) : unit_(unit), diag_(diag) {}

    EffectDescription build() {
        EffectDescription effect;
        for (std::size_t k = 0; k < unit_.globals.size(); ++k)
            for (std::size_t j = 0; j < k; ++j)
                if (unit_.globals[j].name == unit_.globals[k].name) {
                    diag_.error(unit_.globals[k].loc, "redefinition of '" + unit_.globals[k].name + "'");
                    break;
                }
        for (const VarDecl& g : unit_.globals) {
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
        case BaseType::Void: diag_.error(g.loc, "'" + g.name + "' cannot be void"); break;
        }
        if (g.type.isNumeric()) {
            p.cls = g.type.shape == Shape::Scalar ? ParameterClass::Scalar
                    : g.type.shape == Shape::Vector ? ParameterClass::Vector
                                                     : ParameterClass::Matrix;
        } else {
            p.cls = g.type.base == BaseType::Struct ? ParameterClass::Struct : ParameterClass::Object;
        }
        if (g.type.isNumeric() || g.type.base == BaseType::Struct) {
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
            if (auto a = samplerState(s)) p.samplerStates.push_back(*a);
        }
        return p;
    }

    std::vector<Annotation> annotations(const std::vector<AnnotationDecl>& decls) {
        std::vector<Annotation> out;
        for (const AnnotationDecl& d : decls) {
            Annotation a;
            a.name = d.name;
            if (d.type.base == BaseType::String) {
                a.base = ParameterBase::String;
                if (d.value->kind != ExprKind::StringLiteral) diag_.error(d.value->loc, "annotation '" + d.name + "' must be a string");
                a.text = d.value->text;
            } else {
                a.base = d.type.base == BaseType::Int ? ParameterBase::Int
                         : d.type.base == BaseType::Bool ? ParameterBase::Bool
                                                          : ParameterBase::Float;
                literalValues(*d.value, a.values);
            }
            out.push_back(std::move(a));
        }
        return out;
    }
    void literalValues(const Expr& e, std::vector<float>& out) {
        switch (e.kind) {
        case ExprKind::IntLiteral:
        case ExprKind::FloatLiteral:
        case ExprKind::BoolLiteral: out.push_back(literalToFloat(e.number)); return;
        case ExprKind::Unary:
            if (e.text == "-" || e.text == "+") {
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
        diag_.error(e.loc, "annotation value must be a literal");
    }

    std::optional<std::uint32_t> stateValue(const Expr& e, const StateInfo& info, const std::string& stateName) {
        switch (e.kind) {
        case ExprKind::BoolLiteral:
        case ExprKind::IntLiteral:
        case ExprKind::FloatLiteral:
            if (info.kind == StateKind::Float) {
                const float f = literalToFloat(e.number);
                std::uint32_t bits = 0;
                std::memcpy(&bits, &f, sizeof bits);
                return bits;
            }
            return static_cast<std::uint32_t>(literalToInteger(e.number));
        case ExprKind::Name:
            if (auto v = namedStateValue(info.kind, e.text)) return v;
            if (info.kind != StateKind::Bool && info.kind != StateKind::ZBuffer) {
                if (auto v = namedStateValue(StateKind::Bool, e.text)) return v;
            }
            diag_.error(e.loc, "unknown value '" + e.text + "' for state '" + stateName + "'");
            return std::nullopt;
        case ExprKind::Unary:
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
            if (e.text == "|" && info.kind != StateKind::Float) {
                auto a = stateValue(*e.kids[0], info, stateName);
                auto b = stateValue(*e.kids[1], info, stateName);
                if (a && b) return *a | *b;
                return std::nullopt;
            }
            break;
        default: break;
        }
        diag_.error(e.loc, "value of state '" + stateName + "' must be a constant");
        return std::nullopt;
    }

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

    Pass pass(const PassDecl& p) {
        Pass out;
        out.name = p.name;
        out.annotations = annotations(p.annotations);
        for (const StateDecl& s : p.states) {
            if (diag_.tooManyErrors() || diag_.budgetSpent()) break;
            const StateInfo* info = findPassState(s.name);
            if (!info) {
                diag_.error(s.loc, "unknown state '" + s.name + "'");
                continue;
            }
            if (info->kind == StateKind::Shader) {
                const bool vertex = std::strcmp(info->name, "VertexShader") == 0;
                if (s.isAsm) continue;
                if (!s.isCompile) {
                    const bool null = s.value && ((s.value->kind == ExprKind::Name && sameWord(s.value->text, "null")) ||
                                                  (s.value->kind == ExprKind::IntLiteral && s.value->number == 0));
                    if (!null) diag_.error(s.loc, std::string(info->name) + " must be assigned 'compile profile Entry()' or NULL");
                    continue;
                }
                auto program = compile(s, vertex);
                (vertex ? out.vertexShader : out.pixelShader) = program;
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
                a.line = s.loc.line;
                out.states.push_back(a);
            }
        }
        return out;
    }

    std::shared_ptr<const Program> compile(const StateDecl& s, bool vertex) {
        const std::optional<ShaderModel> model = shaderModelNamed(s.profile);
        const bool isVertexProfile = model && model->kind == ProgramKind::Vertex;
        if (!model) {
            diag_.error(s.loc, "unknown compile target '" + s.profile + "'");
            return nullptr;
        }
        if (vertex != isVertexProfile) {
            diag_.error(s.loc, "'" + s.profile + "' is not a " + (vertex ? "vertex" : "pixel") + " shader target");
            return nullptr;
        }
        const std::string key = s.profile + " " + s.entry;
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
    std::map<std::string, std::shared_ptr<const Program>> cache_;
};

}  // namespace

CompileResult compileEffect(std::string_view source, const CompileOptions& options) {
    Diagnostics diag(options.fileName);
    CompileResult result;
    std::vector<Token> tokens = preprocess(source, options, diag);
    TranslationUnit unit = parseTokens(tokens, diag);
    tokens.clear();
    if (diag.errorCount() == 0) result.effect = EffectBuilder(unit, diag).build();
    if (diag.budgetSpent() && diag.errorCount() == 0) diag.error({}, "compilation exceeds its work limit");
    result.success = diag.errorCount() == 0;
    if (!result.success) result.effect = {};
    result.messages = diag.text();
    result.workUnits = diag.work();
    return result;
}

}  // namespace platform::shader
