# Set-up, build, run and test in one place. `make run` and `make test` install
# the Debian packages that are missing, configure and build into build/.

BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES := g++ make cmake pkg-config qt6-base-dev qt6-base-dev-tools qt6-svg-dev \
            libqt6svg6 qt6-qpa-plugins libgl-dev libgtest-dev libgmock-dev libbenchmark-dev \
            desktop-file-utils

.PHONY: all deps configure build run test bench package clean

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

BENCH_PACKAGES := gdu ncdu

bench: build
	@./tools/install-deps $(BENCH_PACKAGES)
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	$(BUILD)/bench/larch_bench $(BUILD)/larchfield-report
	QT_QPA_PLATFORM=offscreen $(BUILD)/bench/window_bench $(BUILD)/larchfield-report

package: build
	@./tools/install-deps dpkg-dev
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
