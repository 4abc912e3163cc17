# The server's source lists and the libraries its database layer needs, in one place: the server's
# own build (server/CMakeLists.txt) and the fuzz project (tests/fuzz), which compiles the database
# layer again with its own instrumentation, both include this file. Paths are absolute.
#
# zuv_server_db_sources: the database layer with the helpers it uses. It links on its own (the
# in-process read-only tests link nothing else), so a file it needs cannot live outside this list.
# zuv_server_db_deps: what those sources link. zuv_server_core_sources: the rest of the core.
set(zuv_server_src ${CMAKE_CURRENT_LIST_DIR}/src)

find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
find_package(PostgreSQL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(spdlog CONFIG REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/PgQueryTree.cmake)
set(zuv_server_db_deps pg_query_tree SQLite::SQLite3 PostgreSQL::PostgreSQL PkgConfig::SODIUM
                       spdlog::spdlog ICU::uc)

set(zuv_server_db_sources
  Errors.h
  Passwords.cpp
  Passwords.h
  PngWriter.cpp
  PngWriter.h
  Text.cpp
  Text.h
  Timer.cpp
  Timer.h
  db/AllowedFunctions.cpp
  db/AllowedFunctions.h
  db/CheckedShapes.cpp
  db/CheckedShapes.h
  db/ConnectionPool.cpp
  db/ConnectionPool.h
  db/Database.cpp
  db/Database.h
  db/DateTimeNumber.cpp
  db/DateTimeNumber.h
  db/DemoData.cpp
  db/DemoData.h
  db/PostgresDatabase.cpp
  db/PostgresDatabase.h
  db/PreparedNames.cpp
  db/PreparedNames.h
  db/SessionPoller.cpp
  db/SessionPoller.h
  db/Schema.cpp
  db/Schema.h
  db/SqliteBackup.cpp
  db/SqliteBackup.h
  db/SqliteDatabase.cpp
  db/SqliteDatabase.h
  db/StatementGuard.cpp
  db/StatementGuard.h
  db/StatementShape.cpp
  db/StatementShape.h
  db/TextFold.cpp
  db/TextFold.h
  db/UpdateStatementBuilder.cpp
  db/UpdateStatementBuilder.h
  db/Value.cpp
  db/Value.h
  providers/Delta.h
)
list(TRANSFORM zuv_server_db_sources PREPEND ${zuv_server_src}/)

set(zuv_server_core_sources
  AdminCommands.cpp
  AdminCommands.h
  AnswerCache.cpp
  AnswerCache.h
  AppService.cpp
  AppService.h
  FileText.cpp
  FileText.h
  Health.cpp
  Health.h
  ListenAddresses.cpp
  ListenAddresses.h
  Log.cpp
  Log.h
  LoginThrottle.cpp
  LoginThrottle.h
  Methods.cpp
  Methods.h
  Metrics.cpp
  Metrics.h
  PartPool.cpp
  PartPool.h
  PasswordInput.cpp
  PasswordInput.h
  ProtoCodec.cpp
  ProtoCodec.h
  RequestQueue.cpp
  RequestQueue.h
  ServerConfig.cpp
  ServerConfig.h
  SessionStore.cpp
  SessionStore.h
  SlowStatements.cpp
  SlowStatements.h
  TlsIdentity.cpp
  TlsIdentity.h
  Utf8.cpp
  Utf8.h
  WireParts.cpp
  WireParts.h
  providers/AssignmentHistory.cpp
  providers/AssignmentHistory.h
  providers/DtsGnEmpre.cpp
  providers/DtsGnEmpre.h
  providers/DtsPNmAdesi.cpp
  providers/DtsPNmAdesi.h
  providers/DtsPNmHadesi.cpp
  providers/DtsPNmHadesi.h
  providers/DtsPNotas.cpp
  providers/DtsPNotas.h
  providers/DtsPTemporal.cpp
  providers/DtsPTemporal.h
  providers/FieldRules.cpp
  providers/FieldRules.h
  providers/Provider.cpp
  providers/Provider.h
)
list(TRANSFORM zuv_server_core_sources PREPEND ${zuv_server_src}/)
