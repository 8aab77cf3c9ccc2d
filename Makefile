# Front door of the project. Every target installs what is missing first.
BUILD_DIR    ?= build
WIN_DIR      ?= build-win
FUZZ_DIR     ?= build-fuzz
BUILD_TYPE   ?= Release
JOBS         ?= $(shell nproc)
CMAKE_FLAGS  ?=
FUZZ_SECONDS ?=

CCACHE := $(shell command -v ccache 2>/dev/null)
ifneq ($(CCACHE),)
  LAUNCHER := -DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE)
endif

.PHONY: all deps configure build test run windows bench asan fuzz clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(LAUNCHER) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

run: build
	@bash scripts/run-app $(BUILD_DIR)

# Qt, QCoro and yaml-cpp for mingw-w64 are built once per machine into a cache outside the
# repository (the first time takes a while); the app, the helper and the console programs
# are then cross-built on them, laid out as an installable folder ($(WIN_DIR)/dist) and
# checked under Wine, the app against the Linux build's stand-in panel and mirrors.
windows: configure
	@bash scripts/build-qt-mingw >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target novarel_panel novarel-mirrors screen_grab
	@cmake -S . -B $(WIN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DNOVAREL_HOST_BUILD_DIR=$(abspath $(BUILD_DIR)) \
	  -DNOVAREL_WIN_PREFIXES="$$(bash scripts/build-qt-mingw --print-prefix | paste -sd ';')" $(LAUNCHER) >/dev/null
	@cmake --build $(WIN_DIR) -j $(JOBS)
	@cd $(WIN_DIR) && ctest --output-on-failure --timeout 600

bench: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(LAUNCHER) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@bash scripts/run-benchmarks $(BUILD_DIR)

asan: deps
	@cmake --preset asan $(LAUNCHER) >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 900

# Optimised and instrumented throughout (asserts kept). FUZZ_SECONDS=n then runs every
# target for n seconds from its seed corpus, e.g. `make fuzz FUZZ_SECONDS=30`.
fuzz: deps
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOVAREL_FUZZ=ON -DNOVAREL_UNITY=ON \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(LAUNCHER) >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers
	@echo "fuzzers are in $(FUZZ_DIR)/fuzz"
	@if [ -n "$(FUZZ_SECONDS)" ]; then bash scripts/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS); fi

clean:
	@rm -rf $(BUILD_DIR) $(WIN_DIR) $(FUZZ_DIR) build-asan
