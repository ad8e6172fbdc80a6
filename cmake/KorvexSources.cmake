# Sources of the library, portable and per platform.
set(KORVEX_PORTABLE_SOURCES
  src/config/connection_exports.cpp
  src/config/connection_settings.cpp
  src/config/proxy_secrets.cpp
  src/config/raw_text.cpp
  src/config/reg_key.cpp
  src/config/root_choice.cpp
  src/config/settings_lookup.cpp
  src/identity/client_attribute_exports.cpp
  src/identity/client_attributes.cpp
  src/identity/host_info.cpp
  src/identity/host_info_exports.cpp
  src/logging/debug_settings.cpp
  src/metering/log_delivery.cpp
  src/metering/last_products_run.cpp
  src/metering/line_defaults.cpp
  src/metering/log_line.cpp
  src/metering/send_logs_flag.cpp
  src/metering/time_text.cpp
  src/metering/usage_collection.cpp
  src/metering/usage_log_files.cpp
  src/metering/usage_record.cpp
  src/logging/current_logger.cpp
  src/logging/local_log_file.cpp
  src/logging/local_logger.cpp
  src/logging/log_control_exports.cpp
  src/logging/log_placement.cpp
  src/util/checked_format.cpp
  src/util/command_line.cpp
  src/util/encodings.cpp
  src/util/export_guard.cpp
  src/util/key_value.cpp
  src/util/local_log_handler.cpp
  src/util/locale_ids.cpp
  src/util/languages.cpp
  src/util/log_directory.cpp
  src/util/log_directory_export.cpp
  src/util/modules.cpp
  src/util/path.cpp
  src/util/version_value.cpp
  src/util/wide_format.cpp
)

if(WIN32)
  set(KORVEX_PLATFORM_DIR src/platform/win32)
else()
  set(KORVEX_PLATFORM_DIR src/platform/posix)
endif()
set(KORVEX_PLATFORM_SOURCES
  ${KORVEX_PLATFORM_DIR}/file.cpp
  ${KORVEX_PLATFORM_DIR}/folders.cpp
  ${KORVEX_PLATFORM_DIR}/host_facts.cpp
  ${KORVEX_PLATFORM_DIR}/protect.cpp
  ${KORVEX_PLATFORM_DIR}/environment.cpp
  ${KORVEX_PLATFORM_DIR}/process.cpp
  ${KORVEX_PLATFORM_DIR}/process_start.cpp
  ${KORVEX_PLATFORM_DIR}/registry.cpp
  ${KORVEX_PLATFORM_DIR}/sha1.cpp
)
if(NOT WIN32)
  list(APPEND KORVEX_PLATFORM_SOURCES src/platform/posix/store_paths.cpp)
endif()
