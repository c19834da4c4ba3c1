# The PostgreSQL extension (CREATE EXTENSION ledgrix): the module ledgrix.so
# built against the server headers pg_config names, its control file and
# its SQL script, both written from the catalogue at build time by
# ledgrix-pg-script. `cmake --install build --component postgres` puts them
# where pg_config says.
find_program(LEDGRIX_PG_CONFIG pg_config REQUIRED)
execute_process(COMMAND ${LEDGRIX_PG_CONFIG} --includedir-server OUTPUT_VARIABLE LEDGRIX_PG_INCLUDE
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${LEDGRIX_PG_CONFIG} --pkglibdir OUTPUT_VARIABLE LEDGRIX_PG_PKGLIBDIR
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${LEDGRIX_PG_CONFIG} --sharedir OUTPUT_VARIABLE LEDGRIX_PG_SHAREDIR
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${LEDGRIX_PG_CONFIG} --bindir OUTPUT_VARIABLE LEDGRIX_PG_BINDIR
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(LEDGRIX_PG_VERSION "1.0")

# The script generator: the catalogue alone, no server header.
# Both link the catalogue and the core routines from the function library's
# archive, which brings only the objects they use (no SQLite adapter).
add_executable(ledgrix-pg-script postgres/make_sql_script.cpp postgres/sql_script.cpp)
target_link_libraries(ledgrix-pg-script PRIVATE ledgrix_functions)
target_link_options(ledgrix-pg-script PRIVATE -Wl,--as-needed)

set(LEDGRIX_PG_OUT ${CMAKE_BINARY_DIR}/postgres)
set(LEDGRIX_PG_SCRIPT ${LEDGRIX_PG_OUT}/ledgrix--${LEDGRIX_PG_VERSION}.sql)
set(LEDGRIX_PG_CONTROL ${LEDGRIX_PG_OUT}/ledgrix.control)
add_custom_command(OUTPUT ${LEDGRIX_PG_SCRIPT} ${LEDGRIX_PG_CONTROL}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${LEDGRIX_PG_OUT}
                   COMMAND ledgrix-pg-script ${LEDGRIX_PG_VERSION} ${LEDGRIX_PG_SCRIPT} ${LEDGRIX_PG_CONTROL}
                   DEPENDS ledgrix-pg-script
                   COMMENT "Writing the PostgreSQL extension's script from the catalogue")
add_custom_target(ledgrix_pg_script ALL DEPENDS ${LEDGRIX_PG_SCRIPT} ${LEDGRIX_PG_CONTROL})

file(GLOB LEDGRIX_PG_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/postgres/*.cpp)
list(REMOVE_ITEM LEDGRIX_PG_SOURCES ${PROJECT_SOURCE_DIR}/postgres/make_sql_script.cpp)
add_library(ledgrix_pg MODULE ${LEDGRIX_PG_SOURCES})
target_link_libraries(ledgrix_pg PRIVATE ledgrix_functions)
# Only what PostgreSQL calls is exported; the library archive stays inside.
target_link_options(ledgrix_pg PRIVATE -Wl,--as-needed -Wl,--exclude-libs,ALL)
target_include_directories(ledgrix_pg SYSTEM PRIVATE ${LEDGRIX_PG_INCLUDE})
# The server's headers use C idioms g++ warns about.
target_compile_options(ledgrix_pg PRIVATE -Wno-missing-field-initializers -Wno-register)
set_target_properties(ledgrix_pg PROPERTIES PREFIX "" OUTPUT_NAME ledgrix
                                            LIBRARY_OUTPUT_DIRECTORY ${LEDGRIX_PG_OUT}
                                            CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
add_dependencies(ledgrix_pg ledgrix_pg_script)

install(TARGETS ledgrix_pg LIBRARY DESTINATION ${LEDGRIX_PG_PKGLIBDIR} COMPONENT postgres EXCLUDE_FROM_ALL)
install(FILES ${LEDGRIX_PG_SCRIPT} ${LEDGRIX_PG_CONTROL} DESTINATION ${LEDGRIX_PG_SHAREDIR}/extension
        COMPONENT postgres EXCLUDE_FROM_ALL)
