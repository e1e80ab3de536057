# The two commands that matter: `make run` builds tavo and starts it in a
# working copy of examples/ against the virtual board; `make test` builds and
# runs every test. Each first installs the Debian packages it needs when they
# are missing (tools/install-deps.sh; DEPS=no skips that).
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DEPS ?= yes

FUZZ_SECONDS ?= 60

deps = @if [ "$(DEPS)" != no ]; then tools/install-deps.sh $(1); fi

.PHONY: all build program run test sanitize bench fuzz install package clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The program directory alone (tavo, the tools, the board-side code files):
# tavo needs neither GoogleTest nor the tests, so a fresh build folder is set
# up without them.
program:
	$(call deps,run)
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DBUILD_TESTING=OFF >/dev/null
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target program_directory

# The working copy build/work/ is made once; delete it for fresh copies.
run: program
	@[ -d $(BUILD)/work ] || cp -R examples $(BUILD)/work
	cd $(BUILD)/work && ../tavo

test:
	$(call deps,test)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DTAVO_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	$(call deps,test)
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DTAVO_SANITIZE=ON -DTAVO_BENCH=OFF -DBUILD_TESTING=ON -DTAVO_WERROR=ON >/dev/null
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	ctest --test-dir $(BUILD)-sanitize -j $(JOBS) --output-on-failure

# The libFuzzer targets of tests/fuzz/ (clang), each run FUZZ_SECONDS seconds
# from seed corpora made of examples/ and the board-side programs.
fuzz:
	CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_FUZZ=ON -DTAVO_BENCH=OFF -DBUILD_TESTING=OFF -DTAVO_WERROR=ON >/dev/null
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_targets
	bash tests/fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# Every benchmark runs; the target fails when one of them failed (exit
# status 77 is a benchmark skipped for a missing tool, as in the tests).
bench:
	$(call deps,test)
	$(MAKE) build
	@failed=""; \
	for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] || continue; "$$b" || failed="$$failed $$b"; done; \
	for s in bench/*.sh; do [ -f "$$s" ] || continue; \
	  status=0; TAVO_BUILD_DIR=$(BUILD) bash "$$s" || status=$$?; \
	  [ $$status = 0 ] || [ $$status = 77 ] || failed="$$failed $$s"; done; \
	if [ -n "$$failed" ]; then echo "make bench: failed:$$failed" >&2; exit 1; fi

# PREFIX/lib/tavo (the program directory), PREFIX/bin, PREFIX/share/man;
# DESTDIR=... stages the whole tree elsewhere.
install: program
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# A Debian package of the installed tree, built with the distribution's
# flags in $(BUILD)-package/.
package:
	$(call deps,run)
	JOBS=$(JOBS) tools/make-package.sh $(BUILD)-package

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz $(BUILD)-release $(BUILD)-release-clang $(BUILD)-package
