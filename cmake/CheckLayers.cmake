# Fails when a source file includes a header of a layer above its own, or when code outside the
# platform layer includes a system or third-party header that only the platform may see. Run as
#   cmake -DSOURCE_DIR=<checkout> -P cmake/CheckLayers.cmake
# The order is the one the build uses (KorvexSources.cmake); programs and tests may use any layer.
include(${SOURCE_DIR}/cmake/KorvexSources.cmake)

set(rank 0)
foreach(layer IN LISTS KORVEX_LAYERS)
  set(rank_${layer} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()

# Outside the platform layer only the C++ standard library (its headers have no ".h") and the
# public headers (<tarnell/...>) are included with angle brackets: the system's and the third-party
# libraries' headers are the platform layer's alone.
set(system_headers "^[ \t]*#[ \t]*include[ \t]*<[^>]*\\.h>")

set(violations 0)
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp
     ${SOURCE_DIR}/src/*.inc)
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" layer "${file}")
  if(NOT DEFINED rank_${layer})
    message(SEND_ERROR "src/${file}: the folder '${layer}' is no layer; add it to KORVEX_LAYERS")
    math(EXPR violations "${violations} + 1")
    continue()
  endif()
  if(NOT layer STREQUAL "platform")
    file(STRINGS ${SOURCE_DIR}/src/${file} system_includes REGEX "${system_headers}")
    list(FILTER system_includes EXCLUDE REGEX "<tarnell/")
    foreach(line IN LISTS system_includes)
      string(STRIP "${line}" line)
      message(SEND_ERROR "src/${file}: ${line}: only the platform layer sees the system")
      math(EXPR violations "${violations} + 1")
    endforeach()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
    string(REGEX MATCH "^[^/]+" target "${header}")
    if(header STREQUAL target OR NOT DEFINED rank_${target})
      message(SEND_ERROR "src/${file}: #include \"${header}\" names no layer's header")
      math(EXPR violations "${violations} + 1")
    elseif(rank_${target} GREATER rank_${layer})
      message(SEND_ERROR
              "src/${file}: #include \"${header}\" goes up from ${layer} to ${target}")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) break the layer order: ${KORVEX_LAYERS}")
endif()
