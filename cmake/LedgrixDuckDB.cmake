# DuckDB for Ledgrix: the adapters (duckdb/), the loadable extension
# ledgrix.duckdb_extension and the imported libduckdb. DuckDB is taken from
# third_party/duckdb/ and nowhere else; scripts/fetch-duckdb.sh puts it
# there. The build never downloads anything.

set(LEDGRIX_DUCKDB_DIR ${PROJECT_SOURCE_DIR}/third_party/duckdb)
set(LEDGRIX_DUCKDB_STAMP "duckdb 1.4.4 6ddac802ff")
set(LEDGRIX_DUCKDB_CAPI_VERSION "v1.2.0")   # the stable C API the extension is built against
set(LEDGRIX_DUCKDB_PLATFORM "linux_amd64")

set(stamp "")
if(EXISTS ${LEDGRIX_DUCKDB_DIR}/VERSION)
  file(READ ${LEDGRIX_DUCKDB_DIR}/VERSION stamp)
  string(STRIP "${stamp}" stamp)
endif()
if(NOT stamp STREQUAL LEDGRIX_DUCKDB_STAMP
   OR NOT EXISTS ${LEDGRIX_DUCKDB_DIR}/include/duckdb.h
   OR NOT EXISTS ${LEDGRIX_DUCKDB_DIR}/include/duckdb_extension.h
   OR NOT EXISTS ${LEDGRIX_DUCKDB_DIR}/lib/libduckdb.so)
  message(FATAL_ERROR
    "DuckDB (${LEDGRIX_DUCKDB_STAMP}) is not in ${LEDGRIX_DUCKDB_DIR}: "
    "run scripts/fetch-duckdb.sh once, or configure with -DLEDGRIX_DUCKDB=OFF "
    "for the SQLite-only build.")
endif()

add_library(Ledgrix::DuckDB SHARED IMPORTED)
set_target_properties(Ledgrix::DuckDB PROPERTIES
  IMPORTED_LOCATION ${LEDGRIX_DUCKDB_DIR}/lib/libduckdb.so
  IMPORTED_SONAME libduckdb.so
  INTERFACE_INCLUDE_DIRECTORIES ${LEDGRIX_DUCKDB_DIR}/include)

set(LEDGRIX_DUCKDB_ADAPTER_SOURCES
  ${PROJECT_SOURCE_DIR}/duckdb/aggregate_adapter.cpp
  ${PROJECT_SOURCE_DIR}/duckdb/exception_text.cpp
  ${PROJECT_SOURCE_DIR}/duckdb/register_functions.cpp
  ${PROJECT_SOURCE_DIR}/duckdb/scalar_adapter.cpp
  ${PROJECT_SOURCE_DIR}/duckdb/similar_pairs_adapter.cpp
  ${PROJECT_SOURCE_DIR}/duckdb/state_functions_adapter.cpp
  ${PROJECT_SOURCE_DIR}/duckdb/vector_values.cpp)

# The adapters for programs linked with libduckdb, and the DuckDB database
# of the batch runner; the routines come from ledgrix_functions. Programs get an RPATH to third_party/duckdb/lib at
# build time and to the installed copy ($ORIGIN/../lib/ledgrix) once
# installed.
add_library(ledgrix_duckdb STATIC ${LEDGRIX_DUCKDB_ADAPTER_SOURCES}
  ${PROJECT_SOURCE_DIR}/duckdb/duckdb_database.cpp ${PROJECT_SOURCE_DIR}/duckdb/report_text.cpp)
target_link_libraries(ledgrix_duckdb PUBLIC ledgrix_functions Ledgrix::DuckDB)


# ledgrix.duckdb_extension: the shared object (calls reach DuckDB only
# through the host's function table, so --no-undefined holds), then the
# metadata block DuckDB requires at its end.
add_library(ledgrix_duckdb_extension MODULE
  ${PROJECT_SOURCE_DIR}/duckdb/extension_entry.cpp
  ${LEDGRIX_DUCKDB_ADAPTER_SOURCES}
  # The engine-free catalogue and core routines, compiled once for every
  # program and extension (ledgrix_core); no SQLite library is linked in.
  $<TARGET_OBJECTS:ledgrix_core>)
target_include_directories(ledgrix_duckdb_extension PRIVATE ${PROJECT_SOURCE_DIR})
target_include_directories(ledgrix_duckdb_extension SYSTEM PRIVATE
  ${LEDGRIX_DUCKDB_DIR}/include ${SQLITE3_INCLUDE_DIRS})
target_compile_definitions(ledgrix_duckdb_extension PRIVATE LEDGRIX_DUCKDB_EXTENSION)
target_compile_options(ledgrix_duckdb_extension PRIVATE -ffunction-sections -fdata-sections)
target_link_options(ledgrix_duckdb_extension PRIVATE -Wl,--gc-sections)
if(NOT (LEDGRIX_SANITIZE OR LEDGRIX_FUZZ OR LEDGRIX_TSAN))
  # A sanitized extension takes its runtime from the host (see the tests).
  target_link_options(ledgrix_duckdb_extension PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(ledgrix_duckdb_extension PROPERTIES
  PREFIX "" OUTPUT_NAME ledgrix_duckdb_library
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

add_executable(ledgrix-duckdb-footer ${PROJECT_SOURCE_DIR}/duckdb/append_footer.cpp)
set(LEDGRIX_DUCKDB_EXTENSION_FILE ${CMAKE_BINARY_DIR}/ledgrix.duckdb_extension)
add_custom_command(TARGET ledgrix_duckdb_extension POST_BUILD
  COMMAND ledgrix-duckdb-footer $<TARGET_FILE:ledgrix_duckdb_extension> ${LEDGRIX_DUCKDB_EXTENSION_FILE}
          ${LEDGRIX_DUCKDB_PLATFORM} ${LEDGRIX_DUCKDB_CAPI_VERSION} ${PROJECT_VERSION}
  BYPRODUCTS ${LEDGRIX_DUCKDB_EXTENSION_FILE}
  COMMENT "Writing ledgrix.duckdb_extension")
add_dependencies(ledgrix_duckdb_extension ledgrix-duckdb-footer)

# ledgrix-bench-engines: the digit aggregates on DuckDB against SQLite.
if(LEDGRIX_BUILD_BENCH)
  add_executable(ledgrix-bench-engines
    ${PROJECT_SOURCE_DIR}/bench/engines/engines_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/duckdb/engine_cases.cpp)
  target_link_libraries(ledgrix-bench-engines PRIVATE ledgrix_duckdb ledgrix_runner)
  set_target_properties(ledgrix-bench-engines PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

  # ledgrix-bench-similar-pairs: the fuzzy-duplicate join on DuckDB against SQLite.
  add_executable(ledgrix-bench-similar-pairs
    ${PROJECT_SOURCE_DIR}/bench/engines/similar_pairs_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/duckdb/engine_cases.cpp)
  target_link_libraries(ledgrix-bench-similar-pairs PRIVATE ledgrix_duckdb ledgrix_runner)
  set_target_properties(ledgrix-bench-similar-pairs PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endif()

# The extension, and DuckDB's licence and the notices of what its library
# bundles, go with every install.
include(GNUInstallDirs)
install(FILES ${LEDGRIX_DUCKDB_EXTENSION_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR}/ledgrix)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/licenses/duckdb DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ledgrix/licenses)
