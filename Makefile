# Two entry points do all the set-up on a fresh Debian machine:
#   make run      - install what is missing, build, run the demo
#   make test     - install what is missing, build, run every test
# and more for developers:
#   make bench    - also build the benchmarks (bench/), run by hand
#   make sanitize - build with ASan and UBSan in $(SANITIZE_DIR), run every test there
#   make tsan     - build with TSan in $(TSAN_DIR), run the engine and device tests there
#   make fuzz     - install clang as well, build the fuzz targets in their own
#                   folder, run each for FUZZ_SECONDS (FUZZ_TARGETS: only these)
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
ARGS ?=
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
# The CPUs this process may run on (nproc follows the affinity mask).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BENCHMARKS ?= OFF
SANITIZE_DIR ?= build-sanitize
# The sanitized software device runs several times slower: every test's limit is scaled.
SANITIZE_TIME_SCALE ?= 6

.PHONY: all deps configure build run test bench sanitize tsan clean fuzz-deps fuzz difftest

all: build

deps:
	@tools/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/CMakeCache.txt ]; then \
	  if command -v ninja >/dev/null 2>&1; then gen="-G Ninja"; else gen=""; fi; \
	  cmake -S . -B $(BUILD_DIR) $$gen -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCOVERMAP_BENCHMARKS=$(BENCHMARKS); \
	else \
	  cmake -S . -B $(BUILD_DIR) -DCOVERMAP_BENCHMARKS=$(BENCHMARKS) >/dev/null; \
	fi

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

run: build
	@tools/run-demo.sh $(BUILD_DIR) $(ARGS)

# --timeout is the limit of a test that sets none; the long ones set their own.
test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS) --timeout 120

bench:
	@$(MAKE) --no-print-directory build BENCHMARKS=ON
	@echo "benchmarks built in $(BUILD_DIR)/bench"

# A build of its own; UBSan stops a test at its first report, as ASan does.
sanitize: deps
	@if command -v ninja >/dev/null 2>&1 && [ ! -f $(SANITIZE_DIR)/CMakeCache.txt ]; then gen="-G Ninja"; else gen=""; fi; \
	  cmake -S . -B $(SANITIZE_DIR) $$gen -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOVERMAP_SANITIZE=ON \
	    -DCOVERMAP_BENCHMARKS=OFF -DCOVERMAP_TEST_TIME_SCALE=$(SANITIZE_TIME_SCALE) >/dev/null
	@cmake --build $(SANITIZE_DIR) --parallel $(JOBS)
	@cd $(SANITIZE_DIR) && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure --parallel $(JOBS) --timeout $$(( 120 * $(SANITIZE_TIME_SCALE) ))

fuzz-deps:
	@tools/install-deps.sh --fuzz

fuzz: fuzz-deps
	@if [ ! -f $(FUZZ_BUILD_DIR)/CMakeCache.txt ]; then \
	  if command -v ninja >/dev/null 2>&1; then gen="-G Ninja"; else gen=""; fi; \
	  CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD_DIR) $$gen -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOVERMAP_FUZZ=ON; \
	fi
	@cmake --build $(FUZZ_BUILD_DIR) --parallel $(JOBS)
	@FUZZ_SECONDS=$(FUZZ_SECONDS) tests/fuzz/run_fuzz.sh $(FUZZ_BUILD_DIR) $(FUZZ_TARGETS)

# The engine, thread pool, device and window tests under ThreadSanitizer, in their own
# build folder; any race report fails the test that made it.
TSAN_DIR ?= build-tsan
TSAN_TIME_SCALE ?= 6
tsan:
	@if command -v ninja >/dev/null 2>&1 && [ ! -f $(TSAN_DIR)/CMakeCache.txt ]; then gen="-G Ninja"; else gen=""; fi; \
	  cmake -S . -B $(TSAN_DIR) $$gen -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOVERMAP_TSAN=ON \
	    -DCOVERMAP_TEST_TIME_SCALE=$(TSAN_TIME_SCALE) >/dev/null
	@cmake --build $(TSAN_DIR) --parallel $(JOBS)
	@cd $(TSAN_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 $(TSAN_OPTIONS)" \
	  ctest -R '^(raster_|engine_|d3d9_|user_)' --output-on-failure --parallel $(JOBS) --timeout $$(( 120 * $(TSAN_TIME_SCALE) ))

# HAL against REF over a long range of random draws (CASES seeds from SEED).
CASES ?= 200000
SEED ?= 1
difftest: build
	@cd $(BUILD_DIR) && COVERMAP_DIFF_CASES=$(CASES) COVERMAP_DIFF_SEED=$(SEED) \
	  ctest -R raster_differential_tests --output-on-failure --parallel $(JOBS) --timeout 0

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_BUILD_DIR) $(TSAN_DIR)
