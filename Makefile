# The two commands of the README's quick start.
.PHONY: run test deps release example fuzz bench package package-check format format-check clean

deps:
	@scripts/install-deps

release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release

run: release
	@scripts/run-corvane

test: deps
	@cmake --preset test >/dev/null
	@cmake --build --preset test
	@ctest --preset test

# A small firmware file to try everything on: build/example/example.sbf.
example: release
	@scripts/make-example build/example

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@scripts/run-fuzz

bench: release
	@bench/run

package: release
	@rm -rf build/release/packages
	@cd build/release && cpack -B packages
	@ls build/release/packages/*.deb

package-check: package
	@scripts/package-check build/release/packages/*.deb

# Sources follow .clang-format: `make format` rewrites them, `make format-check` only reports.
format: deps
	@git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i

format-check: deps
	@git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf build
