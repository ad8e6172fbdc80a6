# The asynchronous HTTP front's tests: its components, hostile exchanges over raw sockets on
# 127.0.0.1 (and 127.0.0.2 as a second client address), slow clients, Stop and TLS.
set(plexon_front_tests_dir ${CMAKE_CURRENT_LIST_DIR})
add_executable(plexon_front_tests
  ${plexon_front_tests_dir}/front_test_server.cpp
  ${plexon_front_tests_dir}/front_components_test.cpp
  ${plexon_front_tests_dir}/hostile_exchange_test.cpp
  ${plexon_front_tests_dir}/async_front_test.cpp
  ${plexon_front_tests_dir}/descriptor_exhaustion_test.cpp
  ${plexon_front_tests_dir}/test_certificate.cpp
  ${plexon_front_tests_dir}/tls_front_test.cpp)
target_include_directories(plexon_front_tests PRIVATE ${plexon_front_tests_dir})
target_link_libraries(plexon_front_tests PRIVATE plexon_test_support GTest::gtest_main)
add_test(NAME plexon_front_tests COMMAND plexon_front_tests)
set_tests_properties(plexon_front_tests PROPERTIES TIMEOUT 600)
