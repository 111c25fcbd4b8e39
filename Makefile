# Zembrio: the two commands of the README, and a few for developers.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup configure build test run bench format clean install-desktop uninstall-desktop

all: build

setup:
	@scripts/setup.sh

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: setup $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	scripts/test.sh $(BUILD)

# Only what running needs: the app, which brings the web extension and the runtime page along.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target zembrio
	@scripts/run.sh $(BUILD)

# The menu entry, the icon and the widget-file type in your data home, naming the built zembrio (the first
# start installs them too), and their removal.
install-desktop: configure
	cmake --build $(BUILD) -j $(JOBS) --target zembrio
	$(BUILD)/src/App/zembrio --install-desktop

uninstall-desktop:
	$(BUILD)/src/App/zembrio --uninstall-desktop

bench: build
	scripts/bench.sh $(BUILD)

format:
	find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format-14 -i

clean:
	rm -rf $(BUILD)
