# `make package`: one .deb of everything that is installed. Its dependencies are read from
# the programs by dpkg-shlibdeps; its version is the project's.

set(CORVANE_PACKAGE_MAINTAINER "corvane developers <corvane@example.org>"
  CACHE STRING "The Maintainer field of the Debian package: a name and a mail address")

# Debian wants a copyright file and a changelog in the package's doc folder. They are
# made here, from LICENSE and the project's version, and go only into the package.
set(debian_doc ${CMAKE_CURRENT_BINARY_DIR}/debian-doc)
file(MAKE_DIRECTORY ${debian_doc})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDER\"")
endif()
set(copyright_holder ${CMAKE_MATCH_1})
# Continuation lines start with a space; an empty line is written " .".
string(STRIP "${licence}" licence)
string(REPLACE "\n" "\n " licence "${licence}")
string(REPLACE "\n \n" "\n .\n" licence "${licence}")
file(WRITE ${debian_doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: corvane

Files: *
Copyright: ${copyright_holder}
License: Expat
 ${licence}
")
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${debian_doc}/changelog
"corvane (${PROJECT_VERSION}) unstable; urgency=medium

  * corvane ${PROJECT_VERSION}.

 -- ${CORVANE_PACKAGE_MAINTAINER}  ${changelog_date}
")
execute_process(COMMAND gzip -9nf ${debian_doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALLED_DIRECTORIES ${debian_doc} ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "split, edit and assemble SBF firmware container files")
# Lines of at most 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
"corvane opens an SBF firmware container file and splits it into one image
file per code group; it adds, removes and replaces images, writes the file tree
of a CRAMFS code group to a folder, and saves a new SBF file.

The package holds the window corvane, its scripting front end corvane-cli
(which also checks whether an SBF file is sound), and obeygen, which lists a
folder tree for an outside ROFS image builder.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CORVANE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
include(CPack)
