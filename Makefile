# Set-up, build, run and test in one place. `make run` and `make test` install
# the Debian packages that are missing, configure and build into build/.

BUILD    ?= build
ASAN_BUILD ?= build-asan
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES := g++ make cmake pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev \
            libqt6svg6 qt6-qpa-plugins libgl-dev libgtest-dev libgmock-dev libbenchmark-dev \
            desktop-file-utils appstream libxcb1-dev xvfb openbox xdotool

.PHONY: all deps configure build run test test-sanitize bench package clean

all: build

deps:
	@./tools/install-deps $(PACKAGES)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/larchfield ]; then exec $(BUILD)/larchfield; \
	else exec $(BUILD)/larchfield-report .; fi

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The suite again under ASan + UBSan, in its own build folder. Leaks found in
# system libraries are suppressed by tools/lsan.supp; ours are failures.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1 \
                 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
                 LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp:print_suppressions=0

test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DLARCH_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

BENCH_PACKAGES := gdu ncdu

bench: build
	@./tools/install-deps $(BENCH_PACKAGES)
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	$(BUILD)/bench/sort_bench
	$(BUILD)/bench/larch_bench $(BUILD)/larchfield-report
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench/window_bench $(BUILD)/larchfield-report

package: build
	@./tools/install-deps dpkg-dev
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
