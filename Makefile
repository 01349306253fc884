# make run   install what is missing, build, start tavrins
# make test  the same, then every test
# make bench the benchmarks
#
# make install    what `make build` built, with its desktop entry, metainfo
#                 and icons, under PREFIX (default /usr/local), below DESTDIR
# make uninstall  exactly those files again

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRINS_WERROR=ON
PREFIX ?= /usr/local
DESTDIR ?=
# Written by the build: the installed files, relative to PREFIX.
INSTALLED_FILES = $(BUILD)/installed-files.txt

# What the built page is made from. Folders count too, so that removing or
# renaming a source also rebuilds the page.
UI_SOURCES := $(shell find ui/src ui/index.html ui/package.json ui/package-lock.json ui/tsconfig.json ui/vite.config.ts)

.PHONY: all deps ui configure build program run test check-format test-cpp test-ui test-e2e bench install uninstall check-built clean

all: build

deps:
	@scripts/install-deps

# The page is rebuilt only when one of its sources is newer than the built
# page; the embedding then keeps its generated source when the bytes are the
# same, so an unchanged page relinks nothing.
ui/dist/index.html: $(UI_SOURCES) | deps
	cd ui && npm run build

ui: ui/dist/index.html

configure: ui
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# Starting the program needs the program alone, not the tests and benchmarks.
program: configure
	cmake --build $(BUILD) -j$(JOBS) --target tavrins

run: program
	$(BUILD)/apps/desktop/tavrins $(ARGS)

test: build check-format test-cpp test-ui test-e2e

# The C++ sources as clang-format writes them with .clang-format.
check-format: deps
	scripts/check-format

# The timeout only ends a hang: the crash and flush-order tests that take
# 20 s on a quiet machine took 345 s on one kept busy beside them.
test-cpp:
	ctest --test-dir $(BUILD) -j$(JOBS) --output-on-failure --timeout 1500

test-ui:
	cd ui && npm test

test-e2e:
	cd ui && TAVRINS_BIN=$(CURDIR)/$(BUILD)/apps/desktop/tavrins npm run e2e

bench: build
	@if [ -d $(BUILD)/bench ]; then for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; else echo "no benchmarks built"; fi
	TAVRINS_BIN=$(CURDIR)/$(BUILD)/apps/desktop/tavrins node bench/page_keystroke.mjs

# Installing builds nothing, so that `sudo make install` runs no build as root.
check-built:
	@test -x $(BUILD)/apps/desktop/tavrins -a -f $(INSTALLED_FILES) || \
		{ echo "nothing built in $(BUILD): run make build first" >&2; exit 1; }

install: check-built
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall: check-built
	@while IFS= read -r file; do rm -fv "$(DESTDIR)$(PREFIX)/$$file"; done < $(INSTALLED_FILES)

clean:
	rm -rf $(BUILD) ui/dist
