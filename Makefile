# The front door: demo, test, build, bench, format, install, release.
BUILD         ?= build
ASAN_BUILD    ?= build-asan
TSAN_BUILD    ?= build-tsan
RELEASE_BUILD ?= build-release
FUZZ_BUILD    ?= build-fuzz
FUZZ_SECONDS  ?= 60
PREFIX        ?= /usr/local
JOBS          ?= $(shell nproc)
CMAKE_ARGS    ?=

.PHONY: all bootstrap build build-asan build-tsan demo test test-unit test-asan test-tsan test-browser test-release build-fuzz fuzz test-fuzz release bench format install clean

all: build

bootstrap:
	@scripts/bootstrap.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)

build: bootstrap $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DOLB_SANITIZE=ON $(CMAKE_ARGS)

build-asan: bootstrap $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Builds only what the demo runs: the program and the two fakes.
demo: bootstrap $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target olb-runner fake_platform fake_chat
	@scripts/demo.sh $(BUILD)

test-unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# ThreadSanitizer, with clang, over the tests whose code runs threads: the
# HTTP client, the run, the viewer, and the end-to-end tests, which run the
# instrumented program itself, so a race in a parallel run fails them (the
# tree builds only those: tests/CMakeLists.txt).
$(TSAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOLB_TSAN=ON \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_ASM_COMPILER=clang-14 $(CMAKE_ARGS)

build-tsan: bootstrap $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS)

test-tsan: build-tsan
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(JOBS)

test-browser: build
	@if [ -d tests/browser ] && ls tests/browser/*.test.mjs >/dev/null 2>&1; then \
	  OLB_BINARY=$(CURDIR)/$(BUILD)/olb-runner OLB_BIN_DIR=$(CURDIR)/$(BUILD)/tests \
	  node --test --test-concurrency=1 tests/browser/; fi

# The release executable, built as `make release` builds it but into the
# build tree, so that a release waiting in dist/ is left alone.
test-release: bootstrap
	@BUILD_DIR=$(RELEASE_BUILD) JOBS=$(JOBS) scripts/release.sh --dist $(RELEASE_BUILD)/dist
	OLB_DIST_DIR=$(RELEASE_BUILD)/dist OLB_RELEASE_BUILD_DIR=$(RELEASE_BUILD) \
	  node --test --test-concurrency=1 tests/release/

# The fuzz targets, built with clang's libFuzzer, ASan and UBSan in a tree of
# their own. `make fuzz` runs each for FUZZ_SECONDS; the test run gives each
# a short time so that a regression on the seeds or nearby shows up.
$(FUZZ_BUILD)/CMakeCache.txt:
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOLB_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_ASM_COMPILER=clang-14 $(CMAKE_ARGS)

build-fuzz: bootstrap $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: build-fuzz
	@scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

test-fuzz: build-fuzz
	@scripts/fuzz.sh $(FUZZ_BUILD) 20

test: test-unit test-asan test-browser test-release test-fuzz

# The distributed executable, its digest and its update manifest in dist/.
# BASE_URL: the address of the directory the executable is published in;
# NOTES: a text file with the release notes. Both optional.
release: bootstrap
	@BUILD_DIR=$(RELEASE_BUILD) JOBS=$(JOBS) scripts/release.sh \
	  $(if $(BASE_URL),--base-url '$(BASE_URL)') $(if $(NOTES),--notes '$(NOTES)')

bench: bootstrap
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DOLB_BUILD_BENCH=ON $(CMAKE_ARGS)
	cmake --build $(BUILD)-bench -j $(JOBS)
	@bench/run.sh $(BUILD)-bench

format:
	@find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(BUILD)-bench $(RELEASE_BUILD) $(FUZZ_BUILD) dist
