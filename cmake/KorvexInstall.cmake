# What `cmake --install` puts in place, by component, so that CPack can split it into packages:
#   library      the shared library (and on Linux the log transmitter beside it)
#   development  headers, import library and .def (Windows), CMake package, pkg-config file
#   tools        licctl, licctl-reg (Linux), Tarnell.logrelay
#   server       plexon-server (Linux)
include(CMakePackageConfigHelpers)

set(KORVEX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Korvex)

install(TARGETS Tarnell.Korvex EXPORT KorvexTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT library
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
          NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(DIRECTORY include/tarnell DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
        FILES_MATCHING PATTERN "*.h")
if(WIN32)
  # The exports by their plain names, for hosts that make their own import library.
  install(FILES ${KORVEX_DEF} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
endif()

# The tools. The library starts the transmitter from beside the host executable or, failing that,
# from beside itself. Windows keeps the DLL and the programs in bin, so both places are one. On
# Linux the library lies in the library directory: the transmitter lives there, in the library's
# package, so that any host finds it; bin has a link to it for licctl and for running it by hand.
if(WIN32)
  install(TARGETS Tarnell.logrelay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(TARGETS licctl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
else()
  install(TARGETS Tarnell.logrelay RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library)
  file(RELATIVE_PATH korvex_bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  install(CODE "
    set(korvex_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${korvex_bin}\")
    message(STATUS \"Installing: \${korvex_bin}/Tarnell.logrelay -> ${korvex_bin_to_lib}/Tarnell.logrelay\")
    file(CREATE_LINK \"${korvex_bin_to_lib}/Tarnell.logrelay\" \"\${korvex_bin}/Tarnell.logrelay\" SYMBOLIC)
    " COMPONENT tools)
  # licctl finds the library of its own installation, wherever the prefix is.
  set_target_properties(licctl PROPERTIES INSTALL_RPATH "$ORIGIN/${korvex_bin_to_lib}")
  install(TARGETS licctl licctl-reg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(TARGETS plexon-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
endif()

# find_package(Korvex CONFIG): the imported target Korvex::Korvex.
install(EXPORT KorvexTargets NAMESPACE Korvex:: FILE KorvexTargets.cmake
        DESTINATION ${KORVEX_CMAKE_DIR} COMPONENT development)
configure_package_config_file(cmake/KorvexConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KorvexConfig.cmake INSTALL_DESTINATION ${KORVEX_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KorvexConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KorvexConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/KorvexConfigVersion.cmake
        DESTINATION ${KORVEX_CMAKE_DIR} COMPONENT development)

# pkg-config: the paths are relative to the .pc file, so that an installation under any prefix
# (cmake --install --prefix, a package unpacked elsewhere) describes itself.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(KORVEX_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(KORVEX_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
file(RELATIVE_PATH KORVEX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" KORVEX_PC_TO_PREFIX "${KORVEX_PC_TO_PREFIX}")
configure_file(cmake/korvex.pc.in ${CMAKE_CURRENT_BINARY_DIR}/korvex.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/korvex.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
