# The asynchronous HTTP/1.1 front on Boost.Beast (headers only from Boost): a library of its own,
# not yet wired into plexon-server.
find_package(Boost 1.81 REQUIRED CONFIG)
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)

set(plexon_async_front_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(plexon_async_front STATIC
  ${plexon_async_front_dir}/front_limits.cpp
  ${plexon_async_front_dir}/open_file_limit.cpp
  ${plexon_async_front_dir}/address_quota.cpp
  ${plexon_async_front_dir}/quoted_value.cpp
  ${plexon_async_front_dir}/framing.cpp
  ${plexon_async_front_dir}/http_exchange.cpp
  ${plexon_async_front_dir}/session_registry.cpp
  ${plexon_async_front_dir}/tls_context.cpp
  ${plexon_async_front_dir}/beast_exchange.cpp
  ${plexon_async_front_dir}/http_session.cpp
  ${plexon_async_front_dir}/async_server.cpp)
target_include_directories(plexon_async_front PUBLIC ${plexon_async_front_dir})
target_link_libraries(plexon_async_front
  PUBLIC Boost::headers OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
# Asio's deprecated interfaces stay out, so that nothing here comes to rely on them.
target_compile_definitions(plexon_async_front PUBLIC BOOST_ASIO_NO_DEPRECATED)
if(KORVEX_SANITIZE_THREAD)
  # GCC warns that ThreadSanitizer does not model the fences in Asio's headers; everything else
  # it checks as usual.
  target_compile_options(plexon_async_front PUBLIC -Wno-tsan)
endif()
