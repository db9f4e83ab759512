# The two everyday commands: `make run` and `make test`. Both install missing packages first.
BUILD ?= build
SAN_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
CTEST = ctest --output-on-failure -j $(JOBS) --timeout 900

.PHONY: deps configure build sanitize-build run test test-fast bench clean

deps:
	@tools/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The same tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize-build: deps
	@cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVESPERLYN_SANITIZE=ON >/dev/null
	@cmake --build $(SAN_BUILD) -j $(JOBS)

run: build
	@cd $(BUILD) && ./vesperlyn

# Unit and end-to-end tests run in both builds; the real-window test in the plain one.
test: build sanitize-build
	@echo "== sanitizer build: unit and end-to-end tests =="
	@cd $(SAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		$(CTEST) -LE 'window|slow'
	@echo "== plain build: every test =="
	@cd $(BUILD) && $(CTEST)

# Quicker loop while developing: the plain build only.
test-fast: build
	@cd $(BUILD) && $(CTEST)

bench: build
	@$(BUILD)/bench/vesperlyn-bench

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
