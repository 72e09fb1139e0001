# Two entry points do all the set-up on a fresh Debian machine:
#   make run   - install what is missing, build, run the demo
#   make test  - install what is missing, build, run every test
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build run test bench clean tsan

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

# The engine, thread pool and device tests under ThreadSanitizer, in their own
# build folder; any race report fails the test that made it.
TSAN_DIR ?= build-tsan
tsan:
	@if [ ! -f $(TSAN_DIR)/CMakeCache.txt ]; then \
	  if command -v ninja >/dev/null 2>&1; then gen="-G Ninja"; else gen=""; fi; \
	  cmake -S . -B $(TSAN_DIR) $$gen -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCOVERMAP_TSAN=ON; \
	else \
	  cmake -S . -B $(TSAN_DIR) -DCOVERMAP_TSAN=ON >/dev/null; \
	fi
	@cmake --build $(TSAN_DIR) --parallel $(JOBS)
	@cd $(TSAN_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 $(TSAN_OPTIONS)" \
	  ctest -R '^(raster_|d3d9_)' --output-on-failure --parallel $(JOBS) --timeout 600

clean:
	rm -rf $(BUILD_DIR)
