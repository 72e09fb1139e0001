// The routine cache and the machine-code side: one ORC JIT for the process,
// each routine in its own resource tracker so that an evicted routine's
// code is freed once the last draw using it is gone. Builds run under the
// cache's lock, so each state is built once however many engines ask.
#include "platform/raster/internal/sampling.h"
#include "platform/raster/jit/routine_state.h"

#include <llvm/ExecutionEngine/Orc/DebugUtils.h>
#include <llvm/ExecutionEngine/Orc/ExecutionUtils.h>
#include <llvm/ExecutionEngine/Orc/ObjectTransformLayer.h>
#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Target/TargetMachine.h>

#include <llvm/Support/FileSystem.h>
#include <llvm/Support/raw_ostream.h>

#include <cstdlib>
#include <list>
#include <mutex>
#include <unordered_map>

namespace platform::raster::jit {

// Keeps one built routine's machine code alive. The cache entry and each DrawRoutine share it, so
// the pointer entry() returns is good only while one of them still holds the Routine; the last
// holder to let go frees the code.
class Routine {
public:
    Routine(RoutineEntry entry, llvm::orc::ResourceTrackerSP tracker) : entry_(entry), tracker_(std::move(tracker)) {}
    ~Routine() {
        // remove() returns an llvm::Error, which LLVM requires to be checked or consumed before it
        // is destroyed; a destructor has nobody to report it to.
        if (tracker_) llvm::consumeError(tracker_->remove());
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    RoutineEntry entry() const { return entry_; }

private:
    RoutineEntry entry_;
    llvm::orc::ResourceTrackerSP tracker_;
};

namespace {

// Either lljit is set and the JIT can be used, or it is null and error holds the reason. build()
// tests lljit alone, as machine may be set even when a later step failed.
struct Jit {
    std::unique_ptr<llvm::orc::LLJIT> lljit;
    std::unique_ptr<llvm::TargetMachine> machine;  // for the optimiser's cost model
    std::string error;
};

// Made on first use; never destroyed, as routines may outlive static destructors.
Jit& theJit() {
    static Jit* jit = [] {
        auto* j = new Jit;
        llvm::InitializeNativeTarget();
        llvm::InitializeNativeTargetAsmPrinter();
        auto host = llvm::orc::JITTargetMachineBuilder::detectHost();
        if (!host) {
            j->error = llvm::toString(host.takeError());
            return j;
        }
        // Floating-point operations stay separate: no fused multiply-adds,
        // as the general path has none.
        host->getOptions().AllowFPOpFusion = llvm::FPOpFusion::Strict;
        host->setCodeGenOptLevel(llvm::CodeGenOpt::Aggressive);
        // Made before the LLJIT, because the builder is moved into that below and must not be used
        // afterwards.
        auto machine = host->createTargetMachine();
        if (!machine) {
            j->error = llvm::toString(machine.takeError());
            return j;
        }
        j->machine = std::move(*machine);
        auto built = llvm::orc::LLJITBuilder().setJITTargetMachineBuilder(std::move(*host)).create();
        if (!built) {
            j->error = llvm::toString(built.takeError());
            return j;
        }
        j->lljit = std::move(*built);
        // Without SSE4.1 the code generator turns rounding into calls of
        // the C library's floorf and ceilf, which the routines find in the process.
        auto process =
            llvm::orc::DynamicLibrarySearchGenerator::GetForCurrentProcess(j->lljit->getDataLayout().getGlobalPrefix());
        if (!process) {
            j->error = llvm::toString(process.takeError());
            // Dropping the half-ready JIT makes this failure look like the others to build(),
            // which tests for a null lljit.
            j->lljit.reset();
            return j;
        }
        j->lljit->getMainJITDylib().addGenerator(std::move(*process));
        // COVERMAP_JIT_OBJECTS=directory writes each routine's object file
        // there, to read the machine code and match profiles against it.
        if (const char* dir = std::getenv("COVERMAP_JIT_OBJECTS"); dir && *dir)
            j->lljit->getObjTransformLayer().setTransform(llvm::orc::DumpObjects(dir));
        return j;
    }();
    return *jit;
}

void optimize(llvm::Module& module, llvm::TargetMachine& machine) {
    llvm::LoopAnalysisManager loops;
    llvm::FunctionAnalysisManager functions;
    llvm::CGSCCAnalysisManager sccs;
    llvm::ModuleAnalysisManager modules;
    llvm::PassBuilder builder(&machine);
    builder.registerModuleAnalyses(modules);
    builder.registerCGSCCAnalyses(sccs);
    builder.registerFunctionAnalyses(functions);
    builder.registerLoopAnalyses(loops);
    builder.crossRegisterProxies(loops, functions, sccs, modules);
    builder.buildPerModuleDefaultPipeline(llvm::OptimizationLevel::O2).run(module, modules);
}

struct Cache {
    // Guards every member below. order and byKey hold the same keys: each map value points at its
    // key's list node, and list iterators survive splicing and the removal of other nodes. An
    // entry with a null routine records a failed build.
    std::mutex mutex;
    using Entry = std::pair<std::string, std::shared_ptr<const Routine>>;
    std::list<Entry> order;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> byKey;
    std::size_t capacity = 256;
    CacheStats stats;
    bool failBuilds = false;
    Isa isa = Isa::Host;
    // Makes each symbol name unique: all routines live in one JITDylib, where a second definition
    // of a name is an error. Clearing the cache does not reset it, since routines still held by
    // draws keep their names.
    std::uint64_t nextName = 0;

    // The caller holds the mutex. The map entry goes first because its key is read from the list
    // node about to be dropped. Remembered failures take up room and count as evictions too. With
    // a capacity of 2 and 3 entries, one is dropped from the back.
    void trim() {
        while (order.size() > capacity) {
            byKey.erase(order.back().first);
            order.pop_back();
            ++stats.evictions;
        }
        stats.cached = order.size();
    }
};

Cache& cache() {
    static Cache* c = new Cache;
    return *c;
}

// Generates, optimises and compiles one routine, or returns null with the reason in `why`. The
// caller holds the cache's mutex, which nextName, isa and failBuilds need, so other callers wait
// while a build runs.
std::shared_ptr<const Routine> build(const RoutineState& state, Cache& c, std::string* why) {
    if (c.failBuilds) {
        if (why) *why = "builds are made to fail";
        return nullptr;
    }
    Jit& jit = theJit();
    if (!jit.lljit) {
        if (why) *why = "no JIT for this host: " + jit.error;
        return nullptr;
    }
    // Declared before the module so that on an early return the module, which refers to the
    // context, is destroyed first.
    auto context = std::make_unique<llvm::LLVMContext>();
    auto module = std::make_unique<llvm::Module>("pixel_routine", *context);
    module->setDataLayout(jit.lljit->getDataLayout());
    module->setTargetTriple(jit.machine->getTargetTriple().str());
    const std::string name = "pixel_routine_" + std::to_string(c.nextName++);
    // The host's features as detected, less those a test switches off
    // (switching a feature off switches off every feature built on it).
    std::string features = jit.machine->getTargetFeatureString().str();
    if (c.isa == Isa::Avx2) features += ",-avx512f";
    if (c.isa == Isa::Sse2) features += ",-avx,-sse3";
    // The string still contains the host's "+avx2" and "+avx512f" after the switches above are
    // appended, as a later "-" entry overrides without erasing. The search alone would mislead for
    // a limited Isa, so c.isa is tested as well.
    const bool avx2 = c.isa != Isa::Sse2 && features.find("+avx2") != std::string::npos;
    const bool avx512 = avx2 && c.isa == Isa::Host && features.find("+avx512f") != std::string::npos;
    if (!generateRoutine(state, *module, name, avx2, avx512, why)) return nullptr;
    // Every function gets the host's processor and those features.
    for (llvm::Function& f : *module) {
        // Set before optimize(), since the passes judge vector widths and costs by each function's
        // own attributes.
        f.addFnAttr("target-cpu", jit.machine->getTargetCPU());
        f.addFnAttr("target-features", features);
    }
    optimize(*module, *jit.machine);
    // COVERMAP_JIT_DUMP=file appends every routine's optimised IR, for debugging.
    if (const char* dump = std::getenv("COVERMAP_JIT_DUMP"); dump && *dump) {
        std::error_code error;
        llvm::raw_fd_ostream out(dump, error, llvm::sys::fs::OF_Append);
        if (!error) module->print(out, nullptr);
    }
    llvm::orc::JITDylib& library = jit.lljit->getMainJITDylib();
    llvm::orc::ResourceTrackerSP tracker = library.createResourceTracker();
    if (llvm::Error e =
            jit.lljit->addIRModule(tracker, llvm::orc::ThreadSafeModule(std::move(module), std::move(context)))) {
        if (why) *why = llvm::toString(std::move(e));
        return nullptr;
    }
    // The lookup is what makes ORC compile the module, so code generation errors show up here
    // rather than in addIRModule. On failure the tracker is removed to drop what was added.
    auto symbol = jit.lljit->lookup(library, name);
    if (!symbol) {
        if (why) *why = llvm::toString(symbol.takeError());
        llvm::consumeError(tracker->remove());
        return nullptr;
    }
    return std::make_shared<const Routine>(reinterpret_cast<RoutineEntry>(symbol->getAddress()), std::move(tracker));
}

// The arguments a routine reads for this draw: its target and bound levels.
void setArguments(const DrawRecord& draw, const RoutineState& routineState, DrawRoutine& out) {
    const PixelState& state = *draw.state;
    RoutineArgs& args = out.args;
    args.target = state.colorTarget->bytes.data();
    args.targetPitch = state.colorTarget->pitch;
    args.alphaRef = static_cast<std::int32_t>(state.alphaRef & 0xffu);
    if (routineState.depthTest) {
        args.depth = state.depthTarget->bytes.data();
        args.depthPitch = state.depthTarget->pitch;
    }
    // blendFactor is packed as alpha, red, green, blue from the top byte down, while blendConstant
    // runs red, green, blue, alpha: 0xff804020 is taken apart as 0x80, 0x40, 0x20 and 0xff.
    const std::uint32_t shifts[4] = {16, 8, 0, 24};
    for (int c = 0; c < 4; ++c) args.blendConstant[c] = unormToFloat((state.blendFactor >> shifts[c]) & 0xffu, 8);
    for (int slot = 0; slot < maxSamplers; ++slot) {
        if (!routineState.slots[static_cast<std::size_t>(slot)].bound) continue;
        const SamplerBinding& binding = state.samplers[static_cast<std::size_t>(slot)];
        std::array<sampling::LevelView, sampling::maxLevels> views;
        const int levels = sampling::viewLevels(*binding.texture, views);
        const sampling::LanePlan plan = sampling::planLane(binding.state, levels, 0.0f);
        const sampling::LevelView& level = views[static_cast<std::size_t>(plan.level)];
        args.textures[slot] = RoutineTexture{level.data, level.width, level.height, level.pitch};
        if (routineState.slots[static_cast<std::size_t>(slot)].mipFilter != D3DTEXF_NONE)
            for (int k = 0; k < levels; ++k) {
                const sampling::LevelView& view = views[static_cast<std::size_t>(k)];
                out.levels.push_back(RoutineTexture{view.data, view.width, view.height, view.pitch});
            }
    }
    // Pointed into once the vector no longer grows.
    std::size_t next = 0;
    // Walks the slots in the order that filled the vector and steps over lastLevel + 1 entries for
    // each, which must equal the number pushed for it. With three levels in slot 0 and five in
    // slot 2, slot 0 starts at entry 0 and slot 2 at entry 3.
    for (int slot = 0; slot < maxSamplers; ++slot) {
        const SlotState& st = routineState.slots[static_cast<std::size_t>(slot)];
        if (!st.bound || st.mipFilter == D3DTEXF_NONE) continue;
        args.levels[slot] = out.levels.data() + next;
        next += static_cast<std::size_t>(st.lastLevel) + 1;
    }
}

}  // namespace

std::shared_ptr<const DrawRoutine> routineFor(const DrawRecord& draw, std::string* why) {
    RoutineState state;
    Cache& c = cache();
    if (!describeDraw(draw, state, why)) {
        std::lock_guard lock(c.mutex);
        ++c.stats.declines;
        return nullptr;
    }
    std::string key = keyOf(state);
    std::shared_ptr<const Routine> routine;
    {
        std::lock_guard lock(c.mutex);
        // isa is guarded by the mutex, so its digit joins the key only here: '0' for Host, '1' for
        // Avx2, '2' for Sse2.
        key += static_cast<char>('0' + static_cast<int>(c.isa));
        if (auto found = c.byKey.find(key); found != c.byKey.end()) {
            // Moves the node to the front without invalidating the iterator in byKey. A remembered
            // failure moves up as well, but counts neither as a hit nor as a new failure.
            c.order.splice(c.order.begin(), c.order, found->second);
            routine = found->second->second;
            if (!routine) {
                if (why) *why = "building the routine for this state failed before";
                return nullptr;
            }
            ++c.stats.hits;
        } else {
            // A failed build is remembered too, so that it is not retried for every draw.
            routine = build(state, c, why);
            ++(routine ? c.stats.builds : c.stats.failures);
            c.order.emplace_front(key, routine);
            c.byKey.emplace(key, c.order.begin());
            c.trim();
            if (!routine) return nullptr;
        }
    }
    // Filled in place because args.levels point into the object's own vector; the pointers in a
    // copy would still refer to this one. Holding `routine` in it keeps the code alive if the
    // cache evicts the entry during the draw.
    auto result = std::make_shared<DrawRoutine>();
    result->routine = routine;
    result->entry = routine->entry();
    setArguments(draw, state, *result);
    return result;
}

CacheStats cacheStats() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    return c.stats;
}

void setCacheCapacity(std::size_t routines) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.capacity = routines < 1 ? 1 : routines;
    c.trim();
}

std::size_t cacheCapacity() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    return c.capacity;
}

void clearCache() {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    // Forgets remembered failures too, so those states are built again when next asked for. The
    // counters other than cached keep their values, and nothing here counts as an eviction.
    c.order.clear();
    c.byKey.clear();
    c.stats.cached = 0;
}

void failBuildsForTesting(bool fail) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    // Affects builds only: a cached routine is still found. Failures made this way are cached like
    // others and outlast the switch until their entries go, for example through clearCache().
    c.failBuilds = fail;
}

void limitIsaForTesting(Isa isa) {
    Cache& c = cache();
    std::lock_guard lock(c.mutex);
    c.isa = isa;
    c.order.clear();
    c.byKey.clear();
    c.stats.cached = 0;
}

}  // namespace platform::raster::jit
