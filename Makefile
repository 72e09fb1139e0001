# Two entry points do all the set-up on a fresh Debian machine:
#   make run   - install what is missing, build, run the demo
#   make test  - install what is missing, build, run every test
#   make fuzz  - install clang as well, build the fuzz targets in their own
#                folder, run each for FUZZ_SECONDS (FUZZ_TARGETS: only these)
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
ARGS ?=
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build run test bench clean fuzz-deps fuzz

all: build

deps:
	@tools/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/CMakeCache.txt ]; then \
	  if command -v ninja >/dev/null 2>&1; then gen="-G Ninja"; else gen=""; fi; \
	  cmake -S . -B $(BUILD_DIR) $$gen -DCMAKE_BUILD_TYPE=$(BUILD_TYPE); \
	else \
	  cmake -S . -B $(BUILD_DIR) >/dev/null; \
	fi

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

run: build
	@tools/run-demo.sh $(BUILD_DIR) $(ARGS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS) --timeout 120

fuzz-deps:
	@tools/install-deps.sh --fuzz

fuzz: fuzz-deps
	@if [ ! -f $(FUZZ_BUILD_DIR)/CMakeCache.txt ]; then \
	  if command -v ninja >/dev/null 2>&1; then gen="-G Ninja"; else gen=""; fi; \
	  CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD_DIR) $$gen -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOVERMAP_FUZZ=ON; \
	fi
	@cmake --build $(FUZZ_BUILD_DIR) --parallel $(JOBS)
	@FUZZ_SECONDS=$(FUZZ_SECONDS) tests/fuzz/run_fuzz.sh $(FUZZ_BUILD_DIR) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD_DIR)
