# The library's layers, bottom to top, and the sources of each. A layer may use the layers before
# it and never one after it: each is a static library that links only the one below, and its code
# sees only the headers of its own and lower layers (see KorvexLayers.cmake and
# docs/architecture.md).
set(KORVEX_LAYERS base protocol platform logging util config identity diagnostics metering webservice
                  exports)

# Pure code: text, formatting, numbers, status codes, locale names, the XML text writer. No system
# call, no process state.
set(KORVEX_BASE_SOURCES
  src/base/calendar_text.cpp
  src/base/checked_format.cpp
  src/base/integer_text.cpp
  src/base/locale_ids.cpp
  src/base/text.cpp
  src/base/wide_format.cpp
  src/base/xml_text.cpp
)

# The usage-logging protocol that the library, the transmitter, the server and the test services
# share: names, field limits, wire times, identities, the one writer and the one reader. Pure code
# like the base, which is all it uses.
set(KORVEX_PROTOCOL_SOURCES
  src/protocol/identity.cpp
  src/protocol/request_reader.cpp
  src/protocol/request_writer.cpp
  src/protocol/unit_encoding.cpp
  src/protocol/wire_time.cpp
)

# System services, in the library's terms. The portable part first, then this target's: Windows
# has its own folder; any other system takes the generic POSIX folder and, from a folder of its
# own, what POSIX leaves open (see src/platform/posix/system_specific.h).
set(KORVEX_PLATFORM_SOURCES
  src/platform/command_line.cpp
  src/platform/services.cpp
)
if(WIN32)
  foreach(name file file_claim folders host_facts http memory named_event protect com_scope
               environment process process_start registry directory_entry sha1 threads xml_dom)
    list(APPEND KORVEX_PLATFORM_SOURCES src/platform/win32/${name}.cpp)
  endforeach()
else()
  foreach(name file file_claim folders host_facts http named_event protect com_scope environment
               process process_start registry sha1 threads xml_dom store_paths crypto_library)
    list(APPEND KORVEX_PLATFORM_SOURCES src/platform/posix/${name}.cpp)
  endforeach()
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    foreach(name executable library_file_name machine_state_directory memory non_blocking_files
                 rename_no_replace semaphore_wait thread_id thread_name thread_priority)
      list(APPEND KORVEX_PLATFORM_SOURCES src/platform/linux/${name}.cpp)
    endforeach()
  elseif(CMAKE_SYSTEM_NAME)
    # Unset only when a script reads this file for its lists (CheckLayers.cmake).
    message(FATAL_ERROR "src/platform/ has no sources for ${CMAKE_SYSTEM_NAME}: add a folder "
                        "with what src/platform/posix/system_specific.h asks for")
  endif()
endif()

# The logging interface every layer above logs through: the current logger and the typed calls.
set(KORVEX_LOGGING_SOURCES
  src/logging/current_logger.cpp
)

# Files and the other utilities.
set(KORVEX_UTIL_SOURCES
  src/util/encodings.cpp
  src/util/export_guard.cpp
  src/util/key_value.cpp
  src/util/line_append.cpp
  src/util/local_log_handler.cpp
  src/util/make_directories.cpp
  src/util/modules.cpp
  src/util/path.cpp
  src/util/version_value.cpp
)

# The configuration store.
set(KORVEX_CONFIG_SOURCES
  src/config/connection_settings.cpp
  src/config/proxy_secrets.cpp
  src/config/raw_text.cpp
  src/config/reg_key.cpp
  src/config/root_choice.cpp
  src/config/settings_lookup.cpp
  src/config/store_key.cpp
)

# The host, its user and the client attributes.
set(KORVEX_IDENTITY_SOURCES
  src/identity/client_attribute_handles.cpp
  src/identity/client_attributes.cpp
  src/identity/host_info.cpp
)

# The built-in logger, its file and the debug settings.
set(KORVEX_DIAGNOSTICS_SOURCES
  src/diagnostics/built_in_logger.cpp
  src/diagnostics/debug_settings.cpp
  src/diagnostics/local_log_file.cpp
  src/diagnostics/local_logger.cpp
  src/diagnostics/log_placement.cpp
)

# Usage records, their files, product runs and log delivery.
set(KORVEX_METERING_SOURCES
  src/metering/background_work.cpp
  src/metering/client_run_map.cpp
  src/metering/heartbeat.cpp
  src/metering/last_products_run.cpp
  src/metering/line_defaults.cpp
  src/metering/start_settings.cpp
  src/metering/log_delivery.cpp
  src/metering/log_directory.cpp
  src/metering/log_line.cpp
  src/metering/product_runs.cpp
  src/metering/send_logs_flag.cpp
  src/metering/time_text.cpp
  src/metering/usage_collection.cpp
  src/metering/usage_log_files.cpp
  src/metering/usage_record.cpp
  src/metering/valid_record.cpp
)

# SOAP calls, the two lookups and the upload request of usage records.
set(KORVEX_WEBSERVICE_SOURCES
  src/webservice/http_post.cpp
  src/webservice/lookups.cpp
  src/webservice/parent_window.cpp
  src/webservice/soap_documents.cpp
  src/webservice/soap_function.cpp
  src/webservice/usage_upload.cpp
  src/webservice/xml_document.cpp
)

# The exported functions. The load-time set-up (src/exports/library_load.cpp) belongs to the
# shared library alone.
set(KORVEX_EXPORTS_SOURCES
  src/exports/client_attribute_exports.cpp
  src/exports/connection_exports.cpp
  src/exports/host_info_exports.cpp
  src/exports/language_exports.cpp
  src/exports/log_control_exports.cpp
  src/exports/log_directory_export.cpp
  src/exports/lookup_exports.cpp
  src/exports/product_run_exports.cpp
  src/exports/usage_log_exports.cpp
)
