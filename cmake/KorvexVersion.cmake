# The project's version, written once in project(): a header the code includes as
# "base/project_version.h" (generated into the build tree, below every layer, so every layer and
# program may include it) and, on Windows, a version resource for each shipped binary.

configure_file(${PROJECT_SOURCE_DIR}/cmake/ProjectVersion.h.in
               ${CMAKE_BINARY_DIR}/generated/base/project_version.h @ONLY)
add_library(korvex_version INTERFACE)
target_include_directories(korvex_version INTERFACE ${CMAKE_BINARY_DIR}/generated)

# Adds a VERSIONINFO resource to `target` (Windows only): the project's version, the company and
# product names and `description` as FileDescription.
function(korvex_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(type STREQUAL "SHARED_LIBRARY")
    set(KORVEX_RC_FILETYPE VFT_DLL)
    set(KORVEX_RC_FILE_NAME ${name}${CMAKE_SHARED_LIBRARY_SUFFIX})
  else()
    set(KORVEX_RC_FILETYPE VFT_APP)
    set(KORVEX_RC_FILE_NAME ${name}${CMAKE_EXECUTABLE_SUFFIX})
  endif()
  set(KORVEX_RC_DESCRIPTION "${description}")
  set(KORVEX_RC_INTERNAL_NAME ${name})
  set(rc ${CMAKE_BINARY_DIR}/generated/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
