# Builds that are not instrumented carry Debian's hardening flags, as dpkg-buildflags
# gives them with every feature on: fortified functions (-D_FORTIFY_SOURCE), the stack
# protector, read-only relocations with immediate binding (relro, now), format checks,
# and position-independent executables. These programs read untrusted firmware files.
# The optimisation and debug levels stay those of the build type.
option(CORVANE_HARDEN "Build with the distribution's hardening flags (dpkg-buildflags)" ON)
# For Windows the MinGW linker's defaults stand (ASLR, DEP, high-entropy addresses): the
# flags dpkg-buildflags gives are the ones of Linux programs.
if(NOT CORVANE_HARDEN OR CORVANE_SANITIZE OR CORVANE_BUILD_FUZZ OR WIN32)
  return()
endif()

find_program(CORVANE_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT CORVANE_DPKG_BUILDFLAGS)
  message(WARNING "dpkg-buildflags (dpkg-dev) not found: building without hardening flags")
  return()
endif()

function(corvane_build_flags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${CORVANE_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${text}")
  # -O and -g are the build type's; -ffile-prefix-map names the folder cmake ran in.
  list(FILTER flags EXCLUDE REGEX "^(-O.*|-g.*|-ffile-prefix-map=.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

corvane_build_flags(CPPFLAGS cppflags)
corvane_build_flags(CXXFLAGS cxxflags)
corvane_build_flags(LDFLAGS ldflags)
add_compile_options(${cppflags} ${cxxflags})
add_link_options(${ldflags})

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
message(STATUS "Hardening flags: ${cppflags} ${cxxflags} ${ldflags} -fPIE -pie")
