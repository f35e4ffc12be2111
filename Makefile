# Thin wrappers; the build itself is CMake (see CMakePresets.json).
.PHONY: deps build run test bench fuzz clean

deps:
	@scripts/install-deps

build: deps
	@cmake --preset default >/dev/null && cmake --build --preset default

run: build
	@scripts/run-viewer

test: deps
	@scripts/run-tests

bench: build
	@build/default/bench/arcvane_bench --benchmark_min_time=0.5

FUZZ_SECONDS ?= 60
fuzz: deps
	@cmake --preset fuzz >/dev/null && cmake --build --preset fuzz
	@scripts/run-fuzzers $(FUZZ_SECONDS)

clean:
	rm -rf build
