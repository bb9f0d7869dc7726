# The front door: demo, test, build, bench, format, install, release.
BUILD         ?= build
ASAN_BUILD    ?= build-asan
TSAN_BUILD    ?= build-tsan
RELEASE_BUILD ?= build-release
WINDOWS_BUILD ?= build-windows
FUZZ_SECONDS  ?= 60
PREFIX        ?= /usr/local
JOBS          ?= $(shell nproc)
# Tests mostly wait on processes and sockets: two per core keep the cores busy.
TEST_JOBS     ?= $(shell echo $$(( $$(nproc) * 2 )))
CMAKE_ARGS    ?=

# Every tree uses Ninja and a unity build (each library and test program is
# compiled as a few large sources; the same templates are compiled once per
# batch, not once per file); the test trees link with lld. The two sanitizer
# trees use clang, which compiles them about twice as fast as gcc does.
GENERATOR  = -G Ninja
UNITY      = -DCMAKE_UNITY_BUILD=ON
LLD        = -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld
CLANG      = -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_ASM_COMPILER=clang-14
# Unoptimised with line tables: enough for the sanitizers' stack traces.
SANITIZER_FLAGS = -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -gline-tables-only" \
                  -DCMAKE_C_FLAGS_DEBUG="-O0 -gline-tables-only"

.PHONY: all bootstrap build build-asan build-tsan demo test check test-layers test-unit test-asan test-tsan test-browser test-release windows test-windows build-fuzz fuzz test-fuzz release bench format install clean

all: build

bootstrap:
	@scripts/bootstrap.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GENERATOR) $(UNITY) -DCMAKE_BUILD_TYPE=Release $(LLD) $(CMAKE_ARGS)

build: bootstrap $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# One clang tree for AddressSanitizer + UndefinedBehaviorSanitizer and the
# fuzz targets: the tests link the sanitizers, the fuzz targets libFuzzer too.
$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) $(UNITY) $(CLANG) $(SANITIZER_FLAGS) -DOLB_SANITIZE=ON \
	  -DOLB_FUZZ=ON $(LLD) $(CMAKE_ARGS)

build-asan: bootstrap $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The Windows tree: olb-runner.exe, its standalone twin and the unit tests of
# src/os, cross-built with MinGW-w64 (scripts/windows_tree.sh).
windows: bootstrap
	@JOBS=$(JOBS) CMAKE_ARGS="$(CMAKE_ARGS)" scripts/windows_tree.sh $(WINDOWS_BUILD)

# Builds only what the demo runs: the program and the two fakes.
demo: bootstrap $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target olb-runner fake_platform fake_chat
	@scripts/demo.sh $(BUILD)

# The edit-test loop: the include rule, the Release tree's unit and
# end-to-end tests.
check: test-layers test-unit

# Every include in src/ follows the dependencies CMakeLists.txt declares;
# only src/os includes operating-system headers, and Linux-only names sit in
# its __linux__ branches.
test-layers: bootstrap
	node scripts/check_layers.mjs
	node --test tests/layers/
	node scripts/check_portability.mjs

test-unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

# The end-to-end tests of the Release tree run a sanitizer tree's program and
# its standalone twin; each executable of those trees carries its sanitizer
# options (tests/support/sanitizer_defaults.cpp).
E2E_AGAINST = cd $(BUILD) && OLB_TEST_PROGRAM=$(CURDIR)/$(1)/olb-runner \
  OLB_TEST_STANDALONE_PROGRAM=$(CURDIR)/$(1)/tests/olb-runner-standalone \
  ctest -L e2e --output-on-failure -j $(TEST_JOBS)

test-asan: build build-asan
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(TEST_JOBS)
	$(call E2E_AGAINST,$(ASAN_BUILD))

# ThreadSanitizer, with clang, over the code that runs threads: the unit tests
# of the HTTP client, the run and the viewer, built in their own tree, and the
# Release tree's end-to-end tests run against that tree's instrumented
# program, so a race in a parallel run fails them.
$(TSAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(TSAN_BUILD) $(GENERATOR) $(UNITY) $(CLANG) $(SANITIZER_FLAGS) -DOLB_TSAN=ON \
	  $(LLD) $(CMAKE_ARGS)

build-tsan: bootstrap $(TSAN_BUILD)/CMakeCache.txt
	cmake --build $(TSAN_BUILD) -j $(JOBS)

test-tsan: build build-tsan
	cd $(TSAN_BUILD) && ctest --output-on-failure -j $(TEST_JOBS)
	$(call E2E_AGAINST,$(TSAN_BUILD))

test-browser: build
	@if [ -d tests/browser ] && ls tests/browser/*.test.mjs >/dev/null 2>&1; then \
	  OLB_BINARY=$(CURDIR)/$(BUILD)/olb-runner OLB_BIN_DIR=$(CURDIR)/$(BUILD)/tests \
	  node --test --test-concurrency=1 tests/browser/; fi

# The Release tree's end-to-end tests and fakes against the Windows tree's
# executable under Wine, through a launcher that gives it the test's HOME as
# its APPDATA, in one prefix cached outside the tree
# (scripts/wine_prefix.sh); its wineserver serves the whole suite and ends
# a minute after its last program. First the launcher's own tests (with a
# small Windows program of their own); the end-to-end tests that cannot run
# under Wine skip themselves (tests/e2e/posix_only.h). The Windows tree's
# own unit tests of src/os run before them.
WINE = /usr/lib/wine/wine64
test-windows: build windows
	@prefix=$$(scripts/wine_prefix.sh --session 60) && \
	  OLB_WINE_PREFIX="$$prefix" node --test tests/windows/ && \
	  tests/windows/write_launcher.sh $(WINDOWS_BUILD)/olb-runner.exe "$$prefix" \
	    $(WINDOWS_BUILD)/olb-runner-wine && \
	  tests/windows/write_launcher.sh $(WINDOWS_BUILD)/tests/windows/olb-runner-standalone.exe \
	    "$$prefix" $(WINDOWS_BUILD)/olb-runner-standalone-wine && \
	  WINEPREFIX="$$prefix" WINEDEBUG=-all $(WINE) $(WINDOWS_BUILD)/tests/windows/os_unit_tests.exe \
	    --gtest_brief=1 && \
	  cd $(BUILD) && OLB_TEST_PROGRAM=$(CURDIR)/$(WINDOWS_BUILD)/olb-runner-wine \
	  OLB_TEST_STANDALONE_PROGRAM=$(CURDIR)/$(WINDOWS_BUILD)/olb-runner-standalone-wine OLB_TEST_WINDOWS=1 \
	  OLB_TEST_STANDALONE_EXE=$(CURDIR)/$(WINDOWS_BUILD)/tests/windows/olb-runner-standalone.exe \
	  OLB_WINE_PREFIX="$$prefix" ctest -L e2e --output-on-failure -j $(TEST_JOBS)

# The release executables, made as `make release` makes them (the x64 one
# from the Release tree's objects) and into that tree, so that a release
# waiting in dist/ is left alone; then tried on the build machine, in a
# Debian 11 root (scripts/release_root.sh) and under qemu. libcurl's builds
# and the root are cached outside the tree (~/.cache/olb-runner).
test-release: build
	@BUILD_DIR=$(BUILD) JOBS=$(JOBS) scripts/release.sh --dist $(BUILD)/dist
	OLB_DIST_DIR=$(BUILD)/dist OLB_RELEASE_BUILD_DIR=$(BUILD) \
	  node --test --test-concurrency=1 tests/release/

# The fuzz targets, built in the sanitizer tree. `make fuzz` runs each for
# FUZZ_SECONDS; the test run gives each a short time so that a regression on
# the seeds or nearby shows up. JOBS targets run at once.
build-fuzz: build-asan

fuzz: build-fuzz
	@FUZZ_JOBS=$(JOBS) scripts/fuzz.sh $(ASAN_BUILD) $(FUZZ_SECONDS)

test-fuzz: build-fuzz
	@FUZZ_JOBS=$(JOBS) scripts/fuzz.sh $(ASAN_BUILD) 20

test: test-layers test-unit test-asan test-fuzz test-tsan test-browser test-release test-windows

# The distributed executable, its digest and its update manifest in dist/.
# BASE_URL: the address of the directory the executable is published in;
# NOTES: a text file with the release notes. Both optional.
release: bootstrap
	@BUILD_DIR=$(RELEASE_BUILD) JOBS=$(JOBS) scripts/release.sh \
	  $(if $(BASE_URL),--base-url '$(BASE_URL)') $(if $(NOTES),--notes '$(NOTES)')

bench: bootstrap
	cmake -S . -B $(BUILD)-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DOLB_BUILD_BENCH=ON $(CMAKE_ARGS)
	cmake --build $(BUILD)-bench -j $(JOBS)
	@bench/run.sh $(BUILD)-bench

format:
	@find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(BUILD)-bench $(RELEASE_BUILD) dist
