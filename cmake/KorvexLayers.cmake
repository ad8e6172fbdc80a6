# One static library per layer, in the order of KORVEX_LAYERS. Each links the layer below it and
# nothing above, and compiles against an include root that holds only its own folder and the
# folders below it, so that an upward #include does not compile and an upward call does not link.
# The check in CheckLayers.cmake also runs before the build, to name the offending line.

add_custom_target(korvex_layer_check
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P
          ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
  COMMENT "Checking that no #include goes up a layer"
  VERBATIM)

set(_korvex_below "")
set(_korvex_previous "")
foreach(layer IN LISTS KORVEX_LAYERS)
  # The layer's include root: links to its own folder and to every folder below it.
  set(root ${CMAKE_BINARY_DIR}/layer_roots/${layer})
  list(APPEND _korvex_below ${layer})
  # Made afresh at every configuration, so that a changed order leaves no link behind.
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(folder IN LISTS _korvex_below)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()

  string(TOUPPER ${layer} upper)
  add_library(korvex_${layer} STATIC ${KORVEX_${upper}_SOURCES})
  target_include_directories(korvex_${layer} PRIVATE ${root})
  target_include_directories(korvex_${layer} PUBLIC ${PROJECT_SOURCE_DIR}/include)
  # The library's own code: the public headers declare its exports for export, not import.
  target_compile_definitions(korvex_${layer} PRIVATE KORVEX_BUILD)
  if(_korvex_previous)
    target_link_libraries(korvex_${layer} PUBLIC korvex_${_korvex_previous})
  endif()
  add_dependencies(korvex_${layer} korvex_layer_check)
  set(_korvex_previous ${layer})
endforeach()

# Everything, for the shared library, the programs, the tests and the benchmarks: the top layer
# with the whole tree as include root (tests reach into every layer).
add_library(korvex_core INTERFACE)
target_link_libraries(korvex_core INTERFACE korvex_${_korvex_previous})
target_include_directories(korvex_core INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(korvex_core INTERFACE KORVEX_BUILD)

# The libraries of every layer, for a target that takes them all whole.
set(KORVEX_LAYER_LIBRARIES "")
foreach(layer IN LISTS KORVEX_LAYERS)
  list(APPEND KORVEX_LAYER_LIBRARIES korvex_${layer})
endforeach()
