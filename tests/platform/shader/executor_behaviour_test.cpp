// What the executor promises beyond matching values: broken programs are
// refused, kills report only working lanes, outputs land in their rows, the
// sampler is called once per read with the batch's lanes, scratch is reused,
// and one Executable runs on many threads at once.
#include "executor_test_support.h"

#include <thread>

namespace {

using namespace executor_test;

// Operands are positions in the program's code list, so an instruction may name only those before
// it. Unused operand places stay noValue.
Instruction op(Op o, ValueType t, std::uint32_t a = noValue, std::uint32_t b = noValue, std::uint32_t c = noValue) {
    Instruction i;
    i.op = o;
    i.type = t;
    i.args = {a, b, c};
    return i;
}
// The index counts single floats, not registers: with one input register, 0 to 3 are valid.
Instruction input(std::uint32_t index) {
    Instruction i = op(Op::Input, ValueType::Float);
    i.index = index;
    return i;
}
Instruction constant(float f) {
    Instruction i = op(Op::Const, ValueType::Float);
    i.constFloat = f;
    return i;
}

// Each inner list of outputs holds the code positions of one binding's components, and the
// bindings become COLOR0, COLOR1 and so on. Only one input register is declared; a test that needs
// uniforms sets their count itself.
Program pixelProgram(std::vector<Instruction> code, std::vector<std::vector<std::uint32_t>> outputs) {
    Program p;
    p.kind = ProgramKind::Pixel;
    p.code = std::move(code);
    p.inputRegisterCount = 1;
    int n = 0;
    for (auto& o : outputs) p.outputs.push_back({{"COLOR", n++}, std::move(o)});
    return p;
}

TEST(ExecutorBuild, RefusesProgramsTheVerifierRejects) {
    struct Case {
        const char* what;
        Program program;
    };
    // Each program breaks one rule. The first negates value 1 while standing at position 0; the
    // second adds floats as an Int; the third reads float 9 where one register holds four; the
    // fourth outputs value 4 of a single-value program; the last samples although no sampler is
    // bound.
    const std::vector<Case> cases = {
        {"operand names a later instruction", pixelProgram({op(Op::Neg, ValueType::Float, 1), constant(1)}, {{0}})},
        {"operand types", pixelProgram({constant(1), op(Op::Add, ValueType::Int, 0, 0)}, {{1}})},
        {"input out of range", pixelProgram({input(9)}, {{0}})},
        {"output not defined", pixelProgram({constant(1)}, {{4}})},
        {"sampler out of range", pixelProgram({constant(0), op(Op::Sample, ValueType::Texel, 0, 0)}, {{0}})},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(Executable::build(c.program, &error), nullptr) << c.what;
        // The builder must pass on the verifier's own words, so both are compared instead of
        // repeating the text here.
        EXPECT_EQ(error, verifyProgram(c.program)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // The error pointer is optional, and leaving it out must not change the refusal.
        EXPECT_EQ(Executable::build(c.program), nullptr) << c.what << " (no message wanted)";
    }
}

TEST(ExecutorBuild, RefusesRegisterCountsNoBatchCouldHold) {
    // A negative count, 1 << 21 = 2097152, and the largest int, for which even multiplying by four
    // floats per register would overflow an int.
    for (int count : {-1, 1 << 21, std::numeric_limits<int>::max()}) {
        // The programs are otherwise valid and each changes one count, so inputs and uniforms are
        // both shown to be checked.
        Program inputs = pixelProgram({constant(1)}, {{0}});
        inputs.inputRegisterCount = count;
        Program uniforms = pixelProgram({constant(1)}, {{0}});
        uniforms.uniformRegisterCount = count;
        for (const Program* p : {&inputs, &uniforms}) {
            std::string error;
            EXPECT_EQ(Executable::build(*p, &error), nullptr) << count;
            EXPECT_EQ(error, "program too large to run") << count;
        }
    }
}

TEST(ExecutorRun, OutputsLandInConsecutiveRowsPerBinding) {
    // COLOR0 = (x, 2), COLOR1 = (y + x)
    Program p = pixelProgram({input(0), input(1), constant(2), op(Op::Add, ValueType::Float, 1, 0)}, {{0, 2}, {3}});
    auto exe = Executable::build(p);
    ASSERT_NE(exe, nullptr);
    // COLOR0 has two components and fills rows 0 and 1, so COLOR1 starts at row 2 and the total is
    // 3.
    EXPECT_EQ(exe->outputRow(0), 0);
    EXPECT_EQ(exe->outputRow(1), 2);
    EXPECT_EQ(exe->outputRowCount(), 3);
    // Values are stored row by row with one float per lane, so component r of lane l is at r *
    // batchLanes + l. One register makes four rows.
    std::vector<float> inputs(4 * batchLanes, 0.0f);
    for (int l = 0; l < batchLanes; ++l) {
        inputs[static_cast<std::size_t>(l)] = static_cast<float>(l);
        inputs[batchLanes + static_cast<std::size_t>(l)] = 100.0f * static_cast<float>(l);
    }
    const BatchRun run = runBatch(*exe, inputs, {}, nullptr, allLanes);
    for (int l = 0; l < batchLanes; ++l) {
        const auto L = static_cast<std::size_t>(l);
        EXPECT_EQ(run.outputs[L], static_cast<float>(l));
        EXPECT_EQ(run.outputs[batchLanes + L], 2.0f);
        // Lane 3 has x = 3 and y = 300, so its three rows read 3, 2 and 303.
        EXPECT_EQ(run.outputs[2 * batchLanes + L], 101.0f * static_cast<float>(l));
    }
}

TEST(ExecutorRun, KillReportsTheWorkingLanesWhoseConditionHolds) {
    // kill when x < 0; a second kill when y > 5
    Program p =
        pixelProgram({input(0), constant(0), op(Op::Less, ValueType::Bool, 0, 1), op(Op::Kill, ValueType::Bool, 2),
                      input(1), constant(5), op(Op::Greater, ValueType::Bool, 4, 5), op(Op::Kill, ValueType::Bool, 6)},
                     {{0}});
    auto exe = Executable::build(p);
    ASSERT_NE(exe, nullptr);
    struct Case {
        LaneMask negativeX;
        LaneMask largeY;
        LaneMask lanes;
    };
    // The last three rows use partial lane masks. In the fourth, the conditions hold on 0xf0f0 |
    // 0x0f00 = 0xfff0, but only lanes 0x00ff work, so 0x00f0 is reported. With no working lane the
    // answer is 0 even though every condition bit is set.
    const Case cases[] = {
        {0x0000, 0x0000, allLanes}, {0x0001, 0x0000, allLanes}, {0x8000, 0x0100, allLanes},
        {0xf0f0, 0x0f00, 0x00ff},   {allLanes, 0, 0x1234},      {0x5555, 0xaaaa, 0},
    };
    for (const Case& c : cases) {
        // The fill value 1 meets neither condition, as it is not below 0 and not above 5, so only
        // the lanes changed below can be killed.
        std::vector<float> inputs(4 * batchLanes, 1.0f);
        for (int l = 0; l < batchLanes; ++l) {
            if (c.negativeX >> l & 1u) inputs[static_cast<std::size_t>(l)] = -0.5f;
            if (c.largeY >> l & 1u) inputs[batchLanes + static_cast<std::size_t>(l)] = 6.0f;
        }
        EXPECT_EQ(runBatch(*exe, inputs, {}, nullptr, c.lanes).killed, (c.negativeX | c.largeY) & c.lanes)
            << std::hex << c.negativeX << " " << c.largeY << " " << c.lanes;
    }
}

TEST(ExecutorRun, UniformKillConditionKillsEveryWorkingLane) {
    // The condition is built from a uniform and a constant alone, so it has one answer for the
    // whole batch and must still be spread over the lanes.
    Program p = pixelProgram({op(Op::Uniform, ValueType::Float), constant(0), op(Op::Less, ValueType::Bool, 0, 1),
                              op(Op::Kill, ValueType::Bool, 2), input(0)},
                             {{4}});
    p.uniformRegisterCount = 1;
    auto exe = Executable::build(p);
    ASSERT_NE(exe, nullptr);
    const std::vector<float> inputs(4 * batchLanes, 1.0f);
    // With -1 the condition holds and the result is the working mask itself, not all lanes; with 1
    // nothing is killed.
    EXPECT_EQ(runBatch(*exe, inputs, {-1, 0, 0, 0}, nullptr, 0x0ff0).killed, 0x0ff0u);
    EXPECT_EQ(runBatch(*exe, inputs, {1, 0, 0, 0}, nullptr, 0x0ff0).killed, 0u);
}

TEST(ExecutorRun, SamplesOncePerReadWithTheBatchLanes) {
    // S1 is read twice, once with an explicit level and once with swapped coordinates, so reads of
    // the same sampler at different places must not be merged.
    const std::string source =
        "texture T0; texture T1; sampler S0 = sampler_state { Texture = <T0>; }; sampler S1 = sampler_state { Texture "
        "= <T1>; };\n"
        "float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(S0, uv) + tex2Dlod(S1, float4(uv, 0, 2)) + tex2D(S1, "
        "uv.yx); }\n"
        "technique T { pass { PixelShader = compile ps_3_0 PS(); } }\n";
    const CompileResult result = compileEffect(source);
    ASSERT_TRUE(result.success) << result.messages;
    const Program& program = *findPass(result.effect, "T", 0)->pixelShader;
    auto exe = Executable::build(program);
    ASSERT_NE(exe, nullptr);
    for (LaneMask lanes : {allLanes, LaneMask{0x000f}, LaneMask{0x8421}}) {
        // A new sampler for each mask starts with an empty call list, which makes the count of
        // three belong to this run alone.
        ScriptedBatchSampler sampler;
        runBatch(*exe, laneValues(static_cast<std::size_t>(program.inputRegisterCount) * 4, 5), {}, &sampler, lanes);
        ASSERT_EQ(sampler.calls.size(), 3u);
        int implicitReads = 0;
        for (const SampleCall& call : sampler.calls) {
            EXPECT_EQ(call.lanes, lanes);
            implicitReads += call.explicitLod ? 0 : 1;
        }
        // The two tex2D reads leave the level implicit; tex2Dlod supplies one.
        EXPECT_EQ(implicitReads, 2);
    }
}

// What idle lanes hold (NaN, huge values, anything the sampler leaves there)
// never reaches the working lanes.
TEST(ExecutorRun, IdleLanesDoNotDisturbWorkingLanes) {
    // The shader gives garbage several ways to spread: through texture coordinates, a float to int
    // conversion, an integer division, a square root and a discard that depends on the sampled
    // value.
    const std::string source =
        "texture T0; sampler S0 = sampler_state { Texture = <T0>; };\n"
        "float4 PS(float4 a : TEXCOORD0, float4 b : TEXCOORD1) : COLOR0 {\n"
        "  float4 t = tex2D(S0, a.xy + b.zw); int n = (int)(a.z * 100); if (t.x > b.x) discard;\n"
        "  return float4(t.xy * b.xy, n / 7, sqrt(abs(a.w)));\n}\n"
        "technique T { pass { PixelShader = compile ps_3_0 PS(); } }\n";
    const CompileResult result = compileEffect(source);
    ASSERT_TRUE(result.success) << result.messages;
    const Program& program = *findPass(result.effect, "T", 0)->pixelShader;
    auto exe = Executable::build(program);
    ASSERT_NE(exe, nullptr);
    const std::size_t rows = static_cast<std::size_t>(program.inputRegisterCount) * 4;
    std::vector<float> clean(rows * batchLanes);
    Random random(8);
    for (float& v : clean) v = random.between(-1.0f, 1.0f);
    // Single lanes at either end, a block in the middle and alternating lanes.
    for (LaneMask lanes : {LaneMask{0x0001}, LaneMask{0x8000}, LaneMask{0x0ff0}, LaneMask{0xaaaa}}) {
        std::vector<float> dirty = clean;
        // The values break different things: NaN fails comparisons, adding two values of 3e38
        // overflows to infinity, and none of the four fits an int.
        const float garbage[] = {std::numeric_limits<float>::quiet_NaN(), 3e38f, -3e38f,
                                 std::numeric_limits<float>::infinity()};
        // Only idle lanes are overwritten. The choice shifts with row and lane, so neighbouring
        // lanes and successive rows receive different garbage.
        for (std::size_t r = 0; r < rows; ++r)
            for (int l = 0; l < batchLanes; ++l)
                if (!(lanes >> l & 1u))
                    dirty[r * batchLanes + static_cast<std::size_t>(l)] =
                        garbage[(r + static_cast<std::size_t>(l)) % 4];
        ScriptedBatchSampler sampler;
        const BatchRun a = runBatch(*exe, clean, {}, &sampler, lanes);
        const BatchRun b = runBatch(*exe, dirty, {}, &sampler, lanes);
        EXPECT_EQ(a.killed, b.killed) << std::hex << lanes;
        // An idle lane must not be reported as killed, even when its garbage satisfies the
        // discard.
        EXPECT_EQ(a.killed & ~lanes, 0u) << std::hex << lanes;
        for (std::size_t r = 0; r < static_cast<std::size_t>(exe->outputRowCount()); ++r)
            for (int l = 0; l < batchLanes; ++l)
                if (lanes >> l & 1u) {
                    const std::size_t at = r * batchLanes + static_cast<std::size_t>(l);
                    // Bits are compared because equality on floats would treat +0 and -0 as the
                    // same and NaN as different from itself.
                    EXPECT_EQ(bitsOf(a.outputs[at]), bitsOf(b.outputs[at])) << "row " << r << " lane " << l;
                }
        EXPECT_TRUE(matchesInterpreter(*exe, dirty, {}, lanes)) << std::hex << lanes;
    }
}

TEST(ExecutorRun, MissingSamplerReadsZeros) {
    const std::string source =
        "texture T0; sampler S0 = sampler_state { Texture = <T0>; };\n"
        "float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(S0, uv) + 1; }\n"
        "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n";
    const CompileResult result = compileEffect(source);
    ASSERT_TRUE(result.success) << result.messages;
    auto exe = Executable::build(*findPass(result.effect, "T", 0)->pixelShader);
    ASSERT_NE(exe, nullptr);
    const BatchRun run = runBatch(*exe, laneValues(4, 9), {}, nullptr, allLanes);
    // With a null sampler the read gives 0 in each channel, so adding 1 leaves exactly 1 in every
    // row and lane.
    for (float v : run.outputs) EXPECT_EQ(v, 1.0f);
}

TEST(ExecutorBuild, ScratchGrowsWithLiveValuesNotWithProgramLength) {
    // A chain of 200 additions of the input keeps two values alive at a time.
    std::vector<Instruction> chain = {input(0)};
    // Instruction n + 1 adds the input to value n, so value n is (n + 1) times the input and the
    // last one, value 200, is 201 times it.
    for (std::uint32_t n = 0; n < 200; ++n) chain.push_back(op(Op::Add, ValueType::Float, n, 0));
    auto longChain = Executable::build(pixelProgram(chain, {{200}}));
    ASSERT_NE(longChain, nullptr);
    // Four rows leave some room above the two live values, yet are far below the 201 rows that one
    // row per instruction would need.
    EXPECT_LE(longChain->scratchFloats(), 4u * batchLanes);
    // Four squares summed pairwise keep four values alive together.
    std::vector<Instruction> wide;
    for (std::uint32_t n = 0; n < 4; ++n) wide.push_back(input(n));
    // Values 4 to 7 are the squares. All four are computed before the first addition, which is
    // what keeps them alive at once; 8 and 9 are the pair sums and 10 the total.
    for (std::uint32_t n = 0; n < 4; ++n) wide.push_back(op(Op::Mul, ValueType::Float, n, n));
    wide.push_back(op(Op::Add, ValueType::Float, 4, 5));
    wide.push_back(op(Op::Add, ValueType::Float, 6, 7));
    wide.push_back(op(Op::Add, ValueType::Float, 8, 9));
    auto tree = Executable::build(pixelProgram(wide, {{10}}));
    ASSERT_NE(tree, nullptr);
    EXPECT_GE(tree->scratchFloats(), 4u * batchLanes);
    std::vector<float> inputs(4 * batchLanes);
    // Whole numbers from 0 to 6 keep all results exact in float, for example 201 * 6 = 1206, so
    // the checks below need no tolerance.
    for (std::size_t k = 0; k < inputs.size(); ++k) inputs[k] = static_cast<float>(k % 7);
    const BatchRun chainRun = runBatch(*longChain, inputs, {}, nullptr, allLanes);
    const BatchRun treeRun = runBatch(*tree, inputs, {}, nullptr, allLanes);
    for (int l = 0; l < batchLanes; ++l) {
        const auto L = static_cast<std::size_t>(l);
        EXPECT_EQ(chainRun.outputs[L], 201.0f * inputs[L]) << l;
        EXPECT_EQ(treeRun.outputs[L], (inputs[L] * inputs[L] + inputs[batchLanes + L] * inputs[batchLanes + L]) +
                                          (inputs[2 * batchLanes + L] * inputs[2 * batchLanes + L] +
                                           inputs[3 * batchLanes + L] * inputs[3 * batchLanes + L]))
            << l;
    }
}

// Work that depends only on uniforms is done once and kept until the uniforms
// change; every change, down to the sign of a zero, must show.
TEST(ExecutorRun, PerBatchValuesFollowEveryUniformChange) {
    const std::string source = readMedia("hlsl.fx");
    const CompileResult result = compileEffect(source);
    ASSERT_TRUE(result.success) << result.messages;
    const Program& lit = *findPass(result.effect, "TShader", 2)->pixelShader;
    auto exe = Executable::build(lit);
    ASSERT_NE(exe, nullptr);
    // The inputs stay fixed throughout, so any difference between runs comes from the uniforms.
    const auto inputs = laneValues(static_cast<std::size_t>(lit.inputRegisterCount) * 4, 11);
    std::vector<float> uniforms(static_cast<std::size_t>(lit.uniformRegisterCount) * 4);
    Random random(3);
    for (float& u : uniforms) u = random.between(-1.0f, 1.0f);
    const std::vector<float> first = uniforms;
    // The changes below index up to float 17 directly, so the array must be large enough before
    // they are applied.
    ASSERT_GE(uniforms.size(), 32u);
    struct Change {
        const char* what;
        std::size_t at;
        float value;
    };
    // The changes add up, as each is written over the previous state. The step from +0 to -0 is
    // the delicate one: the two compare equal as floats, so detecting changes with == would keep
    // the old result.
    const Change changes[] = {
        {"first weight", 0, 0.75f},
        {"last weight", uniforms.size() - 1, -0.5f},
        {"to +0", 5, 0.0f},
        {"+0 to -0", 5, -0.0f},
        {"to NaN", 9, std::numeric_limits<float>::quiet_NaN()},
        {"to infinity", 17, std::numeric_limits<float>::infinity()},
    };
    for (const Change& c : changes) {
        // Running before the change as well makes the executable hold results for the old
        // uniforms, so the next check fails if they are reused.
        EXPECT_TRUE(matchesInterpreter(*exe, inputs, uniforms)) << "before " << c.what;
        uniforms[c.at] = c.value;
        EXPECT_TRUE(matchesInterpreter(*exe, inputs, uniforms)) << c.what;
    }
    // Back to the first values, and the same uniforms held at another address.
    EXPECT_TRUE(matchesInterpreter(*exe, inputs, first)) << "first values again";
    const std::vector<float> copy = first;
    EXPECT_TRUE(matchesInterpreter(*exe, inputs, copy)) << "a copy of the first values";
}

TEST(ExecutorRun, ManyExecutablesTakingTurnsOnOneThreadKeepTheirOwnValues) {
    // Programs alike in shape but different in what they compute from the
    // same uniforms, more of them than any per-thread memory keeps.
    std::vector<std::shared_ptr<const Executable>> exes;
    // The number k goes into the sine, so the programs differ by one constant. The loop reads only
    // uniforms, which makes its sum the same for the whole batch.
    for (int k = 1; k <= 7; ++k) {
        const std::string source =
            "float4 vU[2];\nfloat4 PS(float4 a : TEXCOORD0) : COLOR0 {\n"
            "  float s = 0; for (int i = 0; i < 6; i++) s += sin(vU[0].x * i + " +
            std::to_string(k) +
            ") * vU[1][i % 4];\n  return a * s;\n}\n"
            "technique T { pass { PixelShader = compile ps_3_0 PS(); } }\n";
        const CompileResult result = compileEffect(source);
        ASSERT_TRUE(result.success) << result.messages;
        exes.push_back(Executable::build(*findPass(result.effect, "T", 0)->pixelShader));
        ASSERT_NE(exes.back(), nullptr);
    }
    const auto inputs = laneValues(4, 21);
    for (int round = 0; round < 3; ++round)
        for (std::size_t k = 0; k < exes.size(); ++k) {
            // Within a round all programs get equal uniforms, so a sum kept for one program would
            // look valid for another if only the uniforms were compared. Between rounds vU[0].x
            // alone changes: 0.5, 1.5, 2.5.
            const std::vector<float> uniforms = {0.5f + static_cast<float>(round), 1, 2, 3, 0.25f, -0.5f, 1.5f, 2.0f};
            EXPECT_TRUE(matchesInterpreter(*exes[k], inputs, uniforms)) << "round " << round << ", program " << k;
            // Steps of 3 among 7 programs visit 0, 3, 6, 2, 5, 1, 4, so each returns after varying
            // gaps, and program 0 runs twice in a row.
            EXPECT_TRUE(matchesInterpreter(*exes[(k * 3) % exes.size()], inputs, uniforms))
                << "round " << round << ", program " << k;
        }
}

TEST(ExecutorRun, OneExecutableRunsOnManyThreadsAtOnce) {
    const std::string source = readMedia("hlsl.fx");
    const CompileResult result = compileEffect(source);
    ASSERT_TRUE(result.success) << result.messages;
    const Program& program = *findPass(result.effect, "TShader", 2)->pixelShader;
    auto exe = Executable::build(program);
    ASSERT_NE(exe, nullptr);
    // One uniform array is shared by all threads and is not modified once they start.
    const std::vector<float> uniforms = laneValues(static_cast<std::size_t>(program.uniformRegisterCount) * 4, 77);
    constexpr int threads = 8;
    constexpr int batches = 200;
    // Each thread runs batch b with inputs of seed b; every run must equal the single-threaded one.
    std::vector<std::vector<float>> inputs, expected;
    for (int b = 0; b < batches; ++b) {
        inputs.push_back(
            laneValues(static_cast<std::size_t>(program.inputRegisterCount) * 4, static_cast<std::uint64_t>(b)));
        ScriptedBatchSampler sampler;
        // These results are made before any thread starts and are only read afterwards, so the
        // threads can share them without locking.
        expected.push_back(runBatch(*exe, inputs.back(), uniforms, &sampler, allLanes).outputs);
    }
    // Each thread writes only its own counter, which avoids a data race without atomics; the
    // totals are checked on the main thread.
    std::vector<int> mismatches(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // The sampler records its calls and so changes with every run, which is why each
            // thread needs its own.
            ScriptedBatchSampler sampler;
            for (int round = 0; round < 5; ++round)
                for (int b = 0; b < batches; ++b) {
                    // Each thread starts 17 batches after the previous one, thread 7 at batch 119,
                    // so the threads tend to work on different inputs at the same time and a
                    // mix-up of their values would show.
                    const int at = (b + t * 17) % batches;
                    // Emptied before each run, or the list would grow over the 1000 runs of a
                    // thread.
                    sampler.calls.clear();
                    const BatchRun run =
                        runBatch(*exe, inputs[static_cast<std::size_t>(at)], uniforms, &sampler, allLanes);
                    // A byte comparison demands identical bits, so even a different sign of zero
                    // counts as a mismatch.
                    if (std::memcmp(run.outputs.data(), expected[static_cast<std::size_t>(at)].data(),
                                    run.outputs.size() * sizeof(float)) != 0)
                        ++mismatches[static_cast<std::size_t>(t)];
                }
        });
    // All threads must have ended before the counters are read and before the executable and
    // inputs they refer to go out of scope.
    for (auto& th : pool) th.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

}  // namespace
