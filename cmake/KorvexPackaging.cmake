# The packages, made by cpack in a build directory: on Linux one Debian package per install
# component (cpack -G DEB), for Windows one zip of everything (cpack -G ZIP).
set(CPACK_PACKAGE_NAME korvex)
set(CPACK_PACKAGE_VENDOR "Tarnell")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(KORVEX_PACKAGE_MAINTAINER "Korvex maintainers <korvex@tarnell.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT "${KORVEX_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # CPack would call a 64-bit MinGW build "win32" too.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
  set(CPACK_COMPONENTS_ALL library development tools)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_COMPONENTS_ALL library development tools server)
endif()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVEX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# licctl needs libTarnell.Korvex.so.8, which no installed package holds while the packages are
# made: dpkg-shlibdeps finds it in the build, and the component dependency below names its package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libtarnell-korvex${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# A shlibs file, so that packages built against the library depend on it through dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtarnell-korvex-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME korvex-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME plexon-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)

include(CPack)

# The first line of a description is the Debian package's summary (CPACK_PACKAGE_DESCRIPTION_SUMMARY
# stays unset: CPack would put it before each of them).
cpack_add_component(library DISPLAY_NAME "Korvex library" DESCRIPTION
  "Tarnell usage-metering client library\nThe shared library Tarnell.Korvex, which meters product runs of its host into usage logs, and the log transmitter Tarnell.logrelay that delivers them.")
cpack_add_component(development DISPLAY_NAME "Korvex development files" DEPENDS library
  DESCRIPTION
  "Tarnell usage-metering client library: development files\nHeaders, the CMake package (Korvex::Korvex) and the pkg-config file (korvex).")
cpack_add_component(tools DISPLAY_NAME "Korvex tools" DEPENDS library DESCRIPTION
  "Tarnell usage-metering client: command-line tools\nlicctl, a command-line host of the library, and licctl-reg, its configuration-store tool.")
if(NOT WIN32)
  cpack_add_component(server DISPLAY_NAME "plexon-server" DESCRIPTION
    "Tarnell licensing server for the usage-metering client\nThe SOAP services the library and its log transmitter call, their administration and a usage report, on SQLite or PostgreSQL.")
endif()
