BUILD ?= build

.PHONY: run test build deps bench

run: deps build
	./$(BUILD)/tallybox

test: deps build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j2

deps:
	./scripts/install-deps.sh
