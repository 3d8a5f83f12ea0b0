# What a Qt program built here needs beside it on Windows, gathered as links in
# ${CORVANE_QT_RUNTIME}: Qt's DLLs, the MinGW runtime's DLLs that they and our Qt programs
# use, and Qt's plugins in their folders (platforms/, styles/). The programs and tests run
# under wine find the DLLs (WINEPATH) and the plugins (QT_PLUGIN_PATH) there;
# scripts/package-windows copies the zip's own from there.
set(CORVANE_QT_RUNTIME ${CMAKE_BINARY_DIR}/qt-runtime)
file(REMOVE_RECURSE ${CORVANE_QT_RUNTIME})
file(MAKE_DIRECTORY ${CORVANE_QT_RUNTIME}/platforms ${CORVANE_QT_RUNTIME}/styles)

set(runtime_files)
foreach(dll Qt6Core Qt6Gui Qt6Widgets Qt6Test)
  list(APPEND runtime_files ${CORVANE_QT_MINGW}/bin/${dll}.dll)
endforeach()
foreach(plugin platforms/qwindows platforms/qoffscreen styles/qwindowsvistastyle)
  list(APPEND runtime_files ${CORVANE_QT_MINGW}/plugins/${plugin}.dll)
endforeach()
foreach(dll libstdc++-6 libgcc_s_seh-1 libwinpthread-1)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}.dll OUTPUT_VARIABLE found
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND runtime_files ${found})
endforeach()
foreach(file IN LISTS runtime_files)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing: the Qt for MinGW in CORVANE_QT_MINGW (scripts/windows-qt) or the "
                        "MinGW runtime (g++-mingw-w64-x86-64-posix) is incomplete")
  endif()
  cmake_path(GET file FILENAME name)
  cmake_path(GET file PARENT_PATH parent)
  cmake_path(GET parent FILENAME folder)
  if(folder STREQUAL "platforms" OR folder STREQUAL "styles")
    set(name ${folder}/${name})
  endif()
  file(REAL_PATH ${file} real)
  file(CREATE_LINK ${real} ${CORVANE_QT_RUNTIME}/${name} SYMBOLIC)
endforeach()

# Qt's offscreen platform on Windows reads its fonts from one folder: for the tests, the
# same faces as the windows' on Linux, wine's Tahoma and WenQuanYi Micro Hei for the
# Chinese captions (fonts-wine, fonts-wqy-microhei).
file(MAKE_DIRECTORY ${CORVANE_QT_RUNTIME}/test-fonts)
foreach(font /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf
             /usr/share/fonts/truetype/wqy/wqy-microhei.ttc)
  if(EXISTS ${font})
    cmake_path(GET font FILENAME name)
    file(CREATE_LINK ${font} ${CORVANE_QT_RUNTIME}/test-fonts/${name} SYMBOLIC)
  endif()
endforeach()

# The environment a Qt program needs under wine to find the runtime folder (on drive Z:,
# the root of the Linux file system) and the tests' fonts, with its messages on stderr
# rather than in the debugger's output. wine keeps the host's QT_ variables from its
# programs and passes each WINEQT_ variable to them without its WINE.
set(CORVANE_QT_WINE_ENVIRONMENT
    "WINEPATH=Z:${CORVANE_QT_RUNTIME}" "WINEQT_PLUGIN_PATH=Z:${CORVANE_QT_RUNTIME}"
    "WINEQT_QPA_FONTDIR=Z:${CORVANE_QT_RUNTIME}/test-fonts" "WINEQT_FORCE_STDERR_LOGGING=1")
