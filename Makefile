BUILD ?= build
BENCH_BUILD ?= build-release

.PHONY: run test build configure deps screenshot-deps bench package demo screenshot

# Only the program and its help document: the tests and the benchmark wait for `make test`.
run: deps configure
	cmake --build $(BUILD) -j2 --target tallybox
	./$(BUILD)/tallybox

test: deps build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure

configure:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j2

# A Debian package of the installed tree, written into $(BUILD)/.
package: deps configure
	cmake --build $(BUILD) -j2 --target tallybox
	cd $(BUILD) && cpack -G DEB

# The program against a private Dovecot serving a sample mailbox; nothing of your own accounts is used.
demo: deps configure
	cmake --build $(BUILD) -j2 --target tallybox tallybox_demo
	./$(BUILD)/demo/tallybox_demo ./$(BUILD)/tallybox

# docs/main-window.png: the main window after a check of the demo mailbox, on a virtual display.
screenshot: screenshot-deps configure
	cmake --build $(BUILD) -j2 --target tallybox tallybox_demo
	./scripts/screenshot.sh $(BUILD) docs/main-window.png

# The benchmark wants an optimised build of its own.
bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j2 --target tallybox_bench
	./$(BENCH_BUILD)/bench/tallybox_bench

deps:
	./scripts/install-deps.sh

# Besides the rest, the picture's tool and the fonts the demo's Japanese and emoji need.
screenshot-deps:
	./scripts/install-deps.sh screenshot
