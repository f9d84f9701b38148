# The two commands a newcomer needs: `make run` and `make test`.
JOBS ?= $(shell nproc)
CMAKE_COMMON = -G Ninja -Wno-dev $(CMAKE_ARGS)

.PHONY: run test build release-config release bench fuzz deps format clean

deps:
	@bash scripts/install-deps.sh

release-config: deps
	cmake -S . -B build/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DTAVEL_BUILD_TESTS=OFF

release: release-config
	cmake --build build/release -j $(JOBS)

# Builds the Release program alone and runs it on its built-in dictionary until stopped.
run: release-config
	cmake --build build/release -j $(JOBS) --target tavel
	exec ./build/release/service/tavel

# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
test: deps
	cmake -S . -B build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DTAVEL_SANITIZE=ON
	cmake --build build/test -j $(JOBS)
	ctest --test-dir build/test --output-on-failure -j $(JOBS)

bench: release
	bash bench/run.sh build/release

fuzz: deps
	bash fuzz/run.sh build/fuzz

format:
	find analysis conversion service tools bench fuzz data -name '*.h' -o -name '*.cc' | xargs clang-format -i

clean:
	rm -rf build
