# SQLCipher 4 built from the amalgamation that scripts/install-deps unpacks.
find_package(OpenSSL 3 REQUIRED)
set(SQLCIPHER_DIR ${OVELIN_ROOT}/third_party/sqlcipher)
if(NOT EXISTS ${SQLCIPHER_DIR}/sqlite3.c)
  message(FATAL_ERROR "The SQLCipher amalgamation is missing: run scripts/install-deps (or make deps).")
endif()
add_library(sqlcipher STATIC ${SQLCIPHER_DIR}/sqlite3.c)
target_include_directories(sqlcipher SYSTEM PUBLIC ${SQLCIPHER_DIR})
target_compile_definitions(sqlcipher
  PUBLIC SQLITE_HAS_CODEC
  PRIVATE _GNU_SOURCE SQLCIPHER_CRYPTO_OPENSSL SQLITE_THREADSAFE=1 SQLITE_TEMP_STORE=2
          SQLITE_ENABLE_FTS5 SQLITE_EXTRA_INIT=sqlcipher_extra_init
          SQLITE_EXTRA_SHUTDOWN=sqlcipher_extra_shutdown)
target_compile_options(sqlcipher PRIVATE -w -include stdint.h)
target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
