BUILD ?= build
BENCH_BUILD ?= build-release

.PHONY: run test build deps bench

run: deps build
	./$(BUILD)/tallybox

test: deps build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j2

# The benchmark wants an optimised build of its own.
bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j2 --target tallybox_bench
	./$(BENCH_BUILD)/bench/tallybox_bench

deps:
	./scripts/install-deps.sh
