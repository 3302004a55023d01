# Front door: `make test`, `make test-asan`, `make bench`, `make run`.
# Every target installs what is missing first.

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: all deps build test build-asan test-asan build-tsan test-tsan tsan-targets build-fuzz fuzz bench run clean format format-check

all: build

deps:
	@./scripts/install-deps

# The test build is Release (-O3): it inlines deepest and warns where the other types do not, so building it
# keeps every target, the benchmarks too, building there with -Werror, and the benchmarks measure it.
$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVN_BENCH=ON

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Each test run fails, naming them, when processes its tests started outlive it (scripts/leaves-no-process).
test: build
	./scripts/leaves-no-process ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The instrumented builds carry line tables (-g1), all a sanitizer's report needs to name file, line and function:
# full debug information took a third of their compile time.
$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVN_SANITIZE=ON -DVN_BENCH=OFF \
	      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# intercept_tls_get_addr=0: g++ 12's sanitizer runtime can record a bogus block of a library's thread-local
# storage (seen with Mesa's drivers on two cores), and the leak check then stops with "LeakSanitizer has
# encountered a fatal error". Without the interception those blocks are found through the heap like any other.
test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	./scripts/leaves-no-process ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# ThreadSanitizer on the threaded tests only: each program's THREADED cases (CMakeLists.txt), one process per
# program, labelled `threaded`.
# setarch -R: TSan refuses the memory layout that high address-space
# randomisation can produce.
TSAN_TARGETS := test_Base test_Geom test_Application test_Fabrication test_Platform test_LinuxHost

$(TSAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVN_TSAN=ON -DVN_BENCH=OFF \
	      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"

build-tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)

test-tsan: build-tsan
	TSAN_OPTIONS=halt_on_error=1 ./scripts/leaves-no-process setarch $$(uname -m) -R \
	ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L threaded

# The programs build-tsan builds (.ci/run counts their build steps).
tsan-targets:
	@echo $(TSAN_TARGETS)

# libFuzzer targets (fuzz/), built with clang; each runs FUZZ_SECONDS seconds.
$(FUZZ_BUILD)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DVN_FUZZ=ON -DVN_BENCH=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"

build-fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: build-fuzz
	./scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

bench: build
	@set -e; for b in $(BUILD)/bench_*; do [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

# The programs alone, and the resource folder CMake copies beside them when it configures: a first run
# builds a few hundred steps, not every test program and benchmark.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target plans render
	./$(BUILD)/plans --out out/plans.pdf

FORMAT_FILES = git ls-files '*.h' '*.hpp' '*.cpp' '*.c'

format:
	$(FORMAT_FILES) | xargs clang-format -i

format-check:
	$(FORMAT_FILES) | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
