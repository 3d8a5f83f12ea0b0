# Cross build for 64-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-x86-64-posix).
# The -posix compiler is the one with std::thread. Tests and test discovery run under
# wine. Libraries built for the target (libdeflate) come from CORVANE_WINDOWS_DEPS, which
# scripts/windows-deps fills; Qt for MinGW from CORVANE_QT_MINGW (scripts/windows-qt), with
# the host's moc, rcc and uic (QT_HOST_PATH=/usr). How the C++ runtime is linked is the
# project's choice, per program (CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CORVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVANE_MINGW_TRIPLE}-windres)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${CORVANE_MINGW_TRIPLE})
if(DEFINED CORVANE_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${CORVANE_WINDOWS_DEPS})
endif()
if(DEFINED CORVANE_QT_MINGW)
  list(APPEND CMAKE_FIND_ROOT_PATH ${CORVANE_QT_MINGW})
  list(APPEND CMAKE_PREFIX_PATH ${CORVANE_QT_MINGW})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# WINEDEBUG=-all keeps wine's notes (a missing 32-bit wine, unimplemented calls) out of
# the programs' output, which the tests read.
set(CMAKE_CROSSCOMPILING_EMULATOR env;WINEDEBUG=-all;wine)

# pkg-config sees the target's libraries only. (The checks of the compiler read this file
# again without the project's variables; they use no pkg-config.)
if(DEFINED CORVANE_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${CORVANE_WINDOWS_DEPS}/lib/pkgconfig:/usr/${CORVANE_MINGW_TRIPLE}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(ZLIB_USE_STATIC_LIBS ON)
