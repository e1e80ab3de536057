# The two commands that matter: `make run` builds tavo and starts it in
# examples/ against the virtual board; `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)

FUZZ_SECONDS ?= 60

.PHONY: all build run test sanitize bench fuzz clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	mkdir -p examples && cd examples && ../$(BUILD)/tavo

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DTAVO_SANITIZE=ON -DTAVO_BENCH=OFF >/dev/null
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	ctest --test-dir $(BUILD)-sanitize -j $(JOBS) --output-on-failure

# The libFuzzer targets of tests/fuzz/ (clang), each run FUZZ_SECONDS seconds
# from seed corpora made of examples/ and the board-side programs.
fuzz:
	CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_FUZZ=ON -DTAVO_BENCH=OFF -DBUILD_TESTING=OFF >/dev/null
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_targets
	bash tests/fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

bench: build
	for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; \
	for s in bench/*.sh; do [ -f "$$s" ] && TAVO_BUILD_DIR=$(BUILD) bash "$$s"; done; true

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz
