# Fails when a source of the engine-free folders (catalogue/, core/) reaches
# an engine header, directly or through the headers it includes: SQLite's
# sqlite3.h or sqlite3ext.h, DuckDB's duckdb.h or duckdb_extension.h, or
# anything under engine/ or duckdb/.
#
#   cmake -DCOMPILER=c++ -DSOURCE_DIR=... -P CheckEngineFree.cmake
file(GLOB_RECURSE sources ${SOURCE_DIR}/catalogue/*.cpp ${SOURCE_DIR}/catalogue/*.h
                          ${SOURCE_DIR}/core/*.cpp ${SOURCE_DIR}/core/*.h)
if(NOT sources)
  message(FATAL_ERROR "no engine-free sources under ${SOURCE_DIR}")
endif()
set(failures "")
foreach(source ${sources})
  execute_process(COMMAND ${COMPILER} -std=c++20 -x c++ -I${SOURCE_DIR} -M ${source}
                  OUTPUT_VARIABLE dependencies ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(APPEND failures "${source}: cannot list its headers: ${errors}\n")
  elseif(dependencies MATCHES "(sqlite3(ext)?\\.h|duckdb(_extension)?\\.h|${SOURCE_DIR}/engine/|${SOURCE_DIR}/duckdb/)")
    string(APPEND failures "${source} reaches ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "engine headers in engine-free code:\n${failures}")
endif()
list(LENGTH sources count)
message(STATUS "${count} engine-free sources reach no engine header")
