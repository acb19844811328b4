# The front door: make run, make test, make bench.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5
CMAKE_FLAGS ?=

.PHONY: all deps build build-test build-asan build-fuzz run test test-unit test-asan bench fuzz install clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

# Ninja does not rerun moc when a merge brings a new Q_OBJECT header into a
# globbed target; dropping the autogen stamps makes it look again (cheap).
define build_tree
	@find $(1) -path '*_autogen/timestamp' -delete 2>/dev/null || true
	cmake --build $(1) -j $(JOBS)
endef

build: deps $(BUILD)/build.ninja
	$(call build_tree,$(BUILD))

# Tests build with warnings as errors, in a tree of their own.
build-test: deps
	cmake -S . -B $(BUILD)-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEWDRIFT_WERROR=ON $(CMAKE_FLAGS)
	$(call build_tree,$(BUILD)-test)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMEWDRIFT_WERROR=ON -DMEWDRIFT_SANITIZE=ON -DMEWDRIFT_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	$(call build_tree,$(ASAN_BUILD))

# The fuzz targets with libFuzzer: a clang tree of their own.
build-fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEWDRIFT_FUZZ=ON -DMEWDRIFT_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	@find $(FUZZ_BUILD) -path '*_autogen/timestamp' -delete 2>/dev/null || true
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

# Each fuzz target for FUZZ_SECONDS; prints executions and coverage.
fuzz: build-fuzz
	FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_JOBS=$(or $(FUZZ_JOBS),4) scripts/fuzz $(FUZZ_SECONDS)

run: build
	@if [ -z "$$DISPLAY" ]; then \
	  echo "make run: no X display (DISPLAY is not set). Start Mewdrift from a desktop session, or run it under scripts/x11-session." >&2; \
	  exit 1; \
	fi
	$(BUILD)/app/mewdrift

# Every suite: unit and x11 tests (each x11 test in its own private X session),
# then the display-free suites again under AddressSanitizer and UBSan, then a
# short run of every fuzz target (libFuzzer, clang) on its kept corpus. The
# desktop tests wait on the cat's own random choices, and under the sanitizers
# a few suites' waits (a reply within a second) run close on a loaded machine,
# so a failed suite gets one more run; a real fault fails both.
test: build-test build-asan build-fuzz
	ctest --test-dir $(BUILD)-test --output-on-failure -j $(JOBS) --repeat until-pass:2
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L unit --repeat until-pass:2
	FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_JOBS=4 scripts/fuzz $(FUZZ_SMOKE_SECONDS)

bench: build
	@set -e; for b in $$(cmake --build $(BUILD) --target help | sed -n 's/^\([a-z0-9_]*_bench\): .*/\1/p'); do \
	  echo "== $$b"; $(BUILD)/bench/$$b; done
	@set -e; for s in bench/*.sh; do [ -e "$$s" ] || continue; echo "== $$s"; BUILD=$(BUILD) bash "$$s"; done

install: build
	cmake --install $(BUILD) --prefix $(or $(PREFIX),/usr/local)

clean:
	rm -rf $(BUILD) $(BUILD)-test $(ASAN_BUILD) $(FUZZ_BUILD)
