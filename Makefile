# The two commands of the README's quick start.
.PHONY: run test deps release example fuzz bench package package-check windows windows-build package-windows format format-check clean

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

# The programs for Windows, cross-built with MinGW-w64 (the windows against Qt for MinGW,
# scripts/windows-qt); their tests run under wine in a fresh prefix. package-windows makes
# the zip and runs the packaged programs under wine. WINDOWS_GUI=OFF: corvane-cli alone.
windows-build: deps
	@scripts/windows-build

windows: deps
	@scripts/windows-build test

package-windows: windows-build
	@scripts/package-windows build/windows build/windows/corvane-windows-x86_64.zip

# Sources follow .clang-format: `make format` rewrites them, `make format-check` only reports.
format: deps
	@git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i

format-check: deps
	@git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf build
