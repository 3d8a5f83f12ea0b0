# What the Windows build takes from Debian's Linux packages: CLI11 and nlohmann-json are
# headers only and are used from CORVANE_WINDOWS_DEPS/include (links to their folders, so
# that the rest of /usr/include stays out of a Windows build); GoogleTest is built from its
# sources in /usr/src/googletest.
if(NOT CORVANE_WINDOWS_DEPS OR NOT EXISTS ${CORVANE_WINDOWS_DEPS}/include/CLI/CLI.hpp)
  message(FATAL_ERROR "CORVANE_WINDOWS_DEPS (${CORVANE_WINDOWS_DEPS}) lacks the libraries for Windows: "
                      "run scripts/windows-deps ${CORVANE_WINDOWS_DEPS} (make windows does)")
endif()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${CORVANE_WINDOWS_DEPS}/include)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${CORVANE_WINDOWS_DEPS}/include)

if(CORVANE_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
