# Front door of the project: `make` builds and runs the main job on the
# bundled example, `make check` builds everything and runs every test.
JOBS ?= 2
FUZZ_SECONDS ?= 120
EXAMPLE ?= examples/small.f2k

.PHONY: all build check test test-asan test-tsan deps fuzz bench clean

all: build
	@if [ -x build/zavelt ] && [ -f $(EXAMPLE) ]; then \
	  echo "+ zavelt -v $(EXAMPLE)"; ./build/zavelt -v $(EXAMPLE); \
	else ./build/edit_event; fi

deps:
	@sh scripts/deps.sh

# The library, the programs, the examples and the man pages; the tests are
# built by `make check` alone.
build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS) --target vexo-programs

test: build
	cmake --build --preset default -j $(JOBS)
	ctest --preset default -j $(JOBS)

test-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# Only the threaded tests run under the thread sanitizer.
test-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

check: test test-asan test-tsan

fuzz:
	@sh scripts/deps.sh --fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	sh scripts/fuzz.sh build-fuzz tests/fuzz/corpus $(FUZZ_SECONDS)

bench: build
	sh bench/run.sh
	sh bench/clean.sh

clean:
	rm -rf build build-asan build-tsan build-fuzz
