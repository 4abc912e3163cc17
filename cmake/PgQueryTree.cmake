# PostgreSQL's own parser (libpg-query) with its parse tree as protocol buffers: target
# pg_query_tree, for the server's statement check and its fuzz target.
include_guard(GLOBAL)
find_package(Protobuf REQUIRED)
find_path(PG_QUERY_INCLUDE_DIR pg_query.h REQUIRED)
find_library(PG_QUERY_LIBRARY pg_query REQUIRED)
set(pg_query_dir ${CMAKE_BINARY_DIR}/pg_query)
file(MAKE_DIRECTORY ${pg_query_dir})
add_custom_command(
  OUTPUT ${pg_query_dir}/pg_query.pb.cc ${pg_query_dir}/pg_query.pb.h
  COMMAND protobuf::protoc --cpp_out=${pg_query_dir} -I${PG_QUERY_INCLUDE_DIR}/pg_query
          ${PG_QUERY_INCLUDE_DIR}/pg_query/pg_query.proto
  DEPENDS ${PG_QUERY_INCLUDE_DIR}/pg_query/pg_query.proto protobuf::protoc)
add_library(pg_query_tree STATIC ${pg_query_dir}/pg_query.pb.cc)
target_include_directories(pg_query_tree PUBLIC ${pg_query_dir} ${PG_QUERY_INCLUDE_DIR})
target_link_libraries(pg_query_tree PUBLIC protobuf::libprotobuf ${PG_QUERY_LIBRARY})
set_target_properties(pg_query_tree PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
                                               POSITION_INDEPENDENT_CODE ON)
