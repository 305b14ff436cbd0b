# Set-up, build, run and test in one place. Each target installs the Debian
# packages it needs that are missing, then configures and builds: `make run`
# and `make test` into build/, `make test-sanitize` through the ci preset of
# CMakePresets.json, `make package` through the release preset.

BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)

# What each part of the work uses itself (libgl-dev, which only Qt's own
# CMake files ask for, comes with qt6-base-dev). build/ holds the tests too,
# so GoogleTest comes with the build; the programs the tests start come with
# `make test`, the ones larch_bench compares against (du is in coreutils)
# with `make bench`.
COMPILE_PACKAGES := g++ make cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev libxcb1-dev
RUN_PACKAGES     := qt6-qpa-plugins libqt6svg6
BUILD_PACKAGES   := $(COMPILE_PACKAGES) $(RUN_PACKAGES) libgtest-dev
TEST_PACKAGES    := xvfb openbox xdotool desktop-file-utils appstream groff-base libfuse3-dev fuse3 pkg-config
BENCH_PACKAGES   := gdu ncdu libfuse3-dev fuse3
PACKAGE_PACKAGES := $(COMPILE_PACKAGES) $(RUN_PACKAGES) dpkg-dev file
FORMAT_PACKAGES  := clang-format
FUZZ_PACKAGES    := $(COMPILE_PACKAGES) libgtest-dev clang libclang-rt-14-dev

.PHONY: all deps configure build run test test-sanitize test-tsan bench fuzz package format-check clean

all: build

deps:
	@./tools/install-deps $(BUILD_PACKAGES)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	exec $(BUILD)/larchfield

test: build
	@./tools/install-deps $(TEST_PACKAGES)
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The suite again under ASan + UBSan, warnings as errors: the ci preset, whose
# test preset holds the sanitizer options and tools/lsan.supp.
test-sanitize: deps
	@./tools/install-deps $(TEST_PACKAGES)
	cmake --preset ci
	cmake --build --preset ci -j $(JOBS)
	ctest --preset ci -j $(JOBS)

# The Qt-free tests (platform, analysis, report, settings) under
# ThreadSanitizer: the tsan preset, which builds only those.
test-tsan: deps
	@./tools/install-deps $(TEST_PACKAGES)
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# `make bench QUICK=1`: fewer runs, no cold or two-core thread cases.
bench: build
	@./tools/install-deps $(BENCH_PACKAGES)
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	$(BUILD)/bench/sort_bench
	$(BUILD)/bench/engine_bench $(if $(QUICK),3)
	$(BUILD)/bench/treemap_bench
	$(BUILD)/bench/ncdu_format_bench $(if $(QUICK),--quick)
	$(BUILD)/bench/larch_bench $(BUILD)/larchfield-report $(if $(QUICK),--quick)
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench/window_bench $(BUILD)/larchfield-report
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench/map_bench
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench/map_window_bench

# The export reader under libFuzzer, which needs clang: its own build
# without the window, a corpus kept in build-fuzz/ between runs.
# `make fuzz FUZZ_SECONDS=60` for a shorter run.
FUZZ_SECONDS ?= 300
fuzz:
	@./tools/install-deps $(FUZZ_PACKAGES)
	test -f build-fuzz/CMakeCache.txt || CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DLARCHFIELD_GUI=OFF
	cmake --build build-fuzz --target ncdu_reader_fuzz -j $(JOBS)
	mkdir -p build-fuzz/corpus
	build-fuzz/tests/analysis/ncdu_reader_fuzz -dict=tests/analysis/ncdu_reader_fuzz.dict \
	  -max_total_time=$(FUZZ_SECONDS) -max_len=4096 build-fuzz/corpus

# Its own build without the tests: packaging needs no GoogleTest. dpkg-dev
# and file are what CPack's DEB generator runs (dpkg-shlibdeps, file).
package:
	@./tools/install-deps $(PACKAGE_PACKAGES)
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	cd build-release && cpack -G DEB

# The tracked C++ sources against .clang-format; changes nothing.
format-check:
	@./tools/install-deps $(FORMAT_PACKAGES)
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) build-dev build-ci build-release build-tsan
