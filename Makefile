# The two everyday commands: `make run` and `make test`. Both install missing packages
# first: `make run` only those the program needs, `make test` those of the tests too.
BUILD ?= build
SAN_BUILD ?= build-sanitize
WEB_BUILD ?= build-web
WEB_PORT ?= 8080
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
CTEST = ctest --output-on-failure -j $(JOBS) --timeout 900

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= paramfile xpaint keyscript entry render
SOAK_RUNS ?= 500
SOAK_KEYS ?= 200
SOAK_JOBS ?= 4
SOAK_SEED ?= $(shell date +%s)
PREFIX ?= /usr/local

.PHONY: deps program-deps web-deps configure build program sanitize-build run install test test-fast bench bench-deep \
	bench-movie clean fuzz-build fuzz soak web serve-web

deps:
	@tools/install-deps

program-deps:
	@tools/install-deps program

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DVESPERLYN_TESTS=ON -DVESPERLYN_WEB_BUILD=$(abspath $(WEB_BUILD)) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The program and its data alone: no tests, fuzzers or benchmarks are configured or built.
program: program-deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DVESPERLYN_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The same tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize-build: deps
	@cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVESPERLYN_SANITIZE=ON -DVESPERLYN_TESTS=ON >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)

# The program for WebAssembly in WEB_BUILD: the page (index.html, vesperlyn.js, .wasm, ...)
# and the node command WEB_BUILD/vesperlyn. Its C libraries are built once from Debian's
# sources into WEB_BUILD/deps (delete that folder to build them again).
web-deps:
	@tools/install-deps web

web: web-deps
	@tools/web/build-deps $(WEB_BUILD)/deps
	@NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release \
		-DVESPERLYN_WEB=ON >/dev/null
	@NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS)

# The page on http://127.0.0.1:WEB_PORT/, with the headers its threads need.
serve-web: web
	@node tools/web/serve.js $(WEB_BUILD) $(WEB_PORT)

# Started in RUN_DIR (the top folder: examples/ is one entry away in the file browser,
# and saved pictures land there, safe from `make clean`).
RUN_DIR ?= .
run: program
	@cd $(RUN_DIR) && $(abspath $(BUILD))/vesperlyn

# PREFIX/bin/vesperlyn with its font, examples, man page, desktop entry and icon.
install: program
	@cmake --install $(BUILD) --prefix $(PREFIX)

# Unit and end-to-end tests run in both builds; the real-window test in the plain one.
test: build sanitize-build web
	@echo "== sanitizer build: unit and end-to-end tests =="
	@cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		$(CTEST) -LE 'window|slow|web'
	@echo "== plain build: every test =="
	@cd $(BUILD) && $(CTEST)

# Quicker loop while developing: the plain build only (and the web build its tests run).
test-fast: build web
	@cd $(BUILD) && $(CTEST)

# The speed table, beside the bare reference kernel in BENCH_REF (built there first when
# the folder exists; without it the table shows Vesperlyn's figures alone).
# BENCH_ARGS picks views, methods and so on (vesperlyn-bench --help).
BENCH_REF ?= ../shared/bench-ref
BENCH_ARGS ?=
bench: build
	@if [ -d "$(BENCH_REF)" ]; then \
		$(MAKE) -s -C "$(BENCH_REF)" mandel_ref >/dev/null || echo "bench: could not build $(BENCH_REF)/mandel_ref"; \
	else \
		echo "bench: no bare kernel at $(BENCH_REF) (set BENCH_REF=DIR); Vesperlyn's figures alone"; \
	fi
	@$(BUILD)/bench/vesperlyn-bench --kernel "$(BENCH_REF)/mandel_ref" $(BENCH_ARGS)

# The deep path: a 1920x1080 picture 1e-300 wide (whole-process time and peak memory, the
# reference orbit's time and bytes), perturbation against direct iteration on small
# pictures 1e-100 wide (Mandelbrot and a Phoenix curve) and the single pass against
# tesseral on the Phoenix curve, on every core and on one. DEEP_ARGS: --iter N, --small WxH.
DEEP_ARGS ?=
bench-deep: build
	@bench/deep-bench $(BUILD)/vesperlyn $(DEEP_ARGS)

# A zoom movie as a user makes one: 300 frames of 1280x720 from the example Mandelbrot
# picture, encoded as H.264 (whole-process time, the encoder's busy time). MOVIE_ARGS:
# --runs N, --size WxH, --out NAME.webm.
MOVIE_ARGS ?=
bench-movie: build
	@bench/movie-bench $(BUILD)/vesperlyn $(MOVIE_ARGS)

# libFuzzer targets under clang with ASan and UBSan. Each runs FUZZ_SECONDS on its own
# growing corpus (seeded from tests/fuzz/corpus); what it finds lands in
# $(FUZZ_BUILD)/findings/ and belongs, once fixed, in tests/fuzz/corpus/<target>/.
fuzz-build: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPERLYN_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))

fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
		mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/findings; \
		echo "== fuzz_$$t for $(FUZZ_SECONDS) s =="; \
		$(FUZZ_BUILD)/tests/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
			-rss_limit_mb=1024 -malloc_limit_mb=256 -timeout=10 \
			-artifact_prefix=$(FUZZ_BUILD)/findings/$$t- \
			$(FUZZ_BUILD)/corpus/$$t tests/fuzz/corpus/$$t || exit 1; \
	done

# The keyboard monkey at length, against the sanitizer build: SOAK_RUNS random sessions
# from SOAK_SEED (a failing run prints its seed and how to replay it), then a long
# session of renders, saves and loads whose peak memory is printed beside a short one's.
soak: build sanitize-build
	@$(SAN_BUILD)/tests/robust/vesperlyn-monkey --exe $(SAN_BUILD)/vesperlyn --runs $(SOAK_RUNS) \
		--keys $(SOAK_KEYS) --seed $(SOAK_SEED) --jobs $(SOAK_JOBS) --work $(SAN_BUILD)/robust-work/soak
	@$(BUILD)/tests/robust/vesperlyn-monkey --exe $(BUILD)/vesperlyn --memory 400 --work $(BUILD)/robust-work/memory

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD) $(WEB_BUILD)
