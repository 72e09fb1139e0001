# Two entry points do all the set-up on a fresh Debian machine:
#   make run   - install what is missing, build, run the demo
#   make test  - install what is missing, build, run every test
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build run test bench clean difftest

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

# HAL against REF over a long range of random draws (CASES seeds from SEED).
CASES ?= 200000
SEED ?= 1
difftest: build
	@cd $(BUILD_DIR) && COVERMAP_DIFF_CASES=$(CASES) COVERMAP_DIFF_SEED=$(SEED) \
	  ctest -R raster_differential_tests --output-on-failure --parallel $(JOBS) --timeout 0

clean:
	rm -rf $(BUILD_DIR)
