# plexon-server's layers, bottom to top, what each may use and the sources of each. A layer may
# use the layers its PLEXON_<LAYER>_BELOW names and nothing else: each is a static library that
# links only those, and its code sees only their headers and its own (see server/CMakeLists.txt,
# cmake/CheckServerLayers.cmake and docs/architecture.md). The services and the report are
# siblings: neither uses the other.
set(PLEXON_LAYERS common store services report http program)
# The library's layers below all of the server's: the usage protocol and the pure code under it.
set(PLEXON_SHARED_LAYERS base protocol)

set(PLEXON_COMMON_BELOW "")
set(PLEXON_STORE_BELOW common)
set(PLEXON_SERVICES_BELOW common store)
set(PLEXON_REPORT_BELOW common store)
set(PLEXON_HTTP_BELOW common store services report)
set(PLEXON_PROGRAM_BELOW common store services report http)

# The third-party libraries' headers, each the one layer's that links the library: the databases
# are the store's, XML and digests the services', Boost.Beast and OpenSSL's TLS the front's. (A
# name ending in "/" stands for a folder of headers.)
set(PLEXON_STORE_HEADERS sqlite3.h libpq-fe.h)
set(PLEXON_SERVICES_HEADERS libxml/ openssl/evp.h)
set(PLEXON_HTTP_HEADERS boost/ openssl/ssl.h)

# What every layer needs: numbers and times as text, escaping, the structured log.
set(PLEXON_COMMON_SOURCES
  server/common/server_log.cpp
  server/common/text_output.cpp
  server/common/time_text.cpp
)

# What is kept: the Store interface, its SQL logic, SQLite (behind one queued writer) and
# PostgreSQL.
set(PLEXON_STORE_SOURCES
  server/store/batch_inserts.cpp
  server/store/open_store.cpp
  server/store/postgres_array_text.cpp
  server/store/postgres_connection.cpp
  server/store/queued_store.cpp
  server/store/sql_statements.cpp
  server/store/sql_store.cpp
  server/store/sqlite_connection.cpp
  server/store/write_queue.cpp
)

# The SOAP services and the requests they read.
set(PLEXON_SERVICES_SOURCES
  server/services/site_keys.cpp
  server/services/soap_document.cpp
  server/services/soap_services.cpp
  server/services/usage_batch.cpp
)

# The usage report and the administration's record listing.
set(PLEXON_REPORT_SOURCES
  server/report/record_export.cpp
  server/report/report_chart.cpp
  server/report/report_data.cpp
  server/report/report_page.cpp
  server/report/report_query.cpp
  server/report/usage_report.cpp
  server/report/usage_totals.cpp
)

# The HTTP front: its set-up, its routes and its log; the asynchronous front (Boost.Beast) with its
# limits, framing checks, connection quotas and TLS.
set(PLEXON_HTTP_SOURCES
  server/http/access_log.cpp
  server/http/address_quota.cpp
  server/http/async_server.cpp
  server/http/beast_exchange.cpp
  server/http/framing.cpp
  server/http/front_limits.cpp
  server/http/http_exchange.cpp
  server/http/http_front.cpp
  server/http/http_session.cpp
  server/http/open_file_limit.cpp
  server/http/query_text.cpp
  server/http/quoted_value.cpp
  server/http/routes.cpp
  server/http/session_registry.cpp
  server/http/tls_context.cpp
)

# The commands of the program (main.cpp is the executable's own).
set(PLEXON_PROGRAM_SOURCES
  server/program/admin_command.cpp
  server/program/arguments.cpp
  server/program/log_file.cpp
  server/program/serve_command.cpp
  server/program/serve_options.cpp
)
