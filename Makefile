# Two entry points do all the set-up on a fresh Debian machine:
#   make run   - install what is missing, build, run the demo
#   make test  - install what is missing, build, run every test
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build run test bench clean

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

clean:
	rm -rf $(BUILD_DIR)
