# The two commands: `make demo` runs the main job, `make test` runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Debian's own interpreter, whatever python3 comes first on PATH.
PYTHON ?= /usr/bin/python3

.PHONY: demo test setup build python sanitize bench bench-areas fuzz tsan clean

setup:
	@scripts/setup.sh

$(BUILD)/build.ninja: | setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$(PYTHON) $(CMAKE_FLAGS)

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@scripts/demo.sh $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@if [ -f $(BUILD)/python/qximg/__init__.py ]; then \
	  echo "pytest: python/tests against $(BUILD)/python"; \
	  PYTHONPATH=$(abspath $(BUILD))/python $(PYTHON) -m pytest -q -p no:cacheprovider python/tests; \
	else echo "python: the package is not built (QXIMG_BUILD_PYTHON=OFF), its tests are skipped"; fi

# The libraries, the tool and the Python package installed under the
# configured prefix (/usr/local), where $(PYTHON) imports qximg.
python: build
	cmake --install $(BUILD)
	cd / && $(PYTHON) -c "import qximg; print('python: qximg from', qximg.__file__)"

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: setup
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE=$(PYTHON) \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DQXIMG_SANITIZE=ON -DQXIMG_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  QXIMG_TEST_SCALE=small ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)
	@# Python loads the sanitized extension with the runtime preloaded; the
	@# interpreter's own allocations at exit rule out leak detection there.
	@if [ -f $(ASAN_BUILD)/python/qximg/__init__.py ]; then \
	  echo "pytest: python/tests against $(ASAN_BUILD)/python under AddressSanitizer"; \
	  LD_PRELOAD=$$(clang -print-file-name=libclang_rt.asan-x86_64.so) \
	  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  PYTHONPATH=$(abspath $(ASAN_BUILD))/python $(PYTHON) -m pytest -q -p no:cacheprovider python/tests; \
	fi

# qximg beside OpenCV, libvips and Leptonica (installs them): one table per
# photo size and the threads table, from one run (BENCH_ARGS picks others).
BENCH_ARGS ?= --size all --threads
bench: setup
	@BUILD=$(BUILD) scripts/bench.sh $(BENCH_ARGS)

# Every area's Google Benchmarks.
bench-areas: build
	@for b in $(BUILD)/bench/*/bench_*; do [ -x "$$b" ] && "$$b" --benchmark_min_time=0.2; done

# The thread test and the kernel's tests under ThreadSanitizer.
tsan: setup
	TSAN_BUILD=$(TSAN_BUILD) scripts/tsan.sh

# libFuzzer targets for a bounded time (FUZZ_SECONDS per target, default 60).
fuzz: setup
	FUZZ_BUILD=$(FUZZ_BUILD) scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
