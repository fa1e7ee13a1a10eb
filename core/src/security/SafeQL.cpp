#include "security/SafeQL.h"

#include "foundation/Logger.h"

#include <filesystem>
#include <system_error>

namespace Ovelin {

namespace {

std::string errorText(sqlite3* handle) {
    return handle ? sqlite3_errmsg(handle) : "out of memory";
}

void logDebug(const char* context, const std::string& a, const std::string& b = std::string()) {
    if (!Logger::isLevelEnabled(LogLevel::Debug))
        return;
    LogMessage line(LogLevel::Debug, context);
    line.append(a);
    if (!b.empty())
        line.append(b);
}

} // namespace

template <int Mode>
PreparedStmt<Mode>::PreparedStmt(std::recursive_mutex& mutex, sqlite3* handle, const SqlText& sql,
                                 bool& inTransaction)
    : m_lock(mutex), m_handle(handle), m_inTransaction(inTransaction) {
    const int rc = sqlite3_prepare_v2(handle, sql.c_str(), -1, &m_statement, nullptr);
    if (rc != SQLITE_OK || !m_statement) {
        const std::string message =
            rc != SQLITE_OK ? errorText(handle) : std::string("no statement in SQL text");
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        m_finalized = true;
        throw safeql_logic_error(message, "PreparedStmt");
    }
    if constexpr (Mode == 2) {
        if (!m_inTransaction) {
            if (sqlite3_exec(handle, "BEGIN TRANSACTION", nullptr, nullptr, nullptr) != SQLITE_OK) {
                const std::string message = errorText(handle);
                sqlite3_finalize(m_statement);
                m_finalized = true;
                throw safeql_logic_error(message, "PreparedStmt");
            }
            m_openTransaction = true;
        }
    }
}

template <int Mode> PreparedStmt<Mode>::~PreparedStmt() {
    if (!m_finalized)
        sqlite3_finalize(m_statement);
    if constexpr (Mode == 2) {
        // Still open here means the executor did not reach its commit: undo
        // every value set of the call, not just the one that failed.
        if (m_openTransaction &&
            sqlite3_exec(m_handle, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr) != SQLITE_OK)
            logDebug("PreparedStmt<2>::~PreparedStmt", "cannot Rollback Transaction: ", errorText(m_handle));
    }
}

template <int Mode> void PreparedStmt<Mode>::finalize() {
    m_finalized = true;
    if (sqlite3_finalize(m_statement) != SQLITE_OK)
        throw safeql_runtime_error(errorText(m_handle), "finalize");
}

template <int Mode> void PreparedStmt<Mode>::commit() {
    if constexpr (Mode == 2) {
        if (!m_openTransaction)
            return;
        if (sqlite3_exec(m_handle, "END TRANSACTION", nullptr, nullptr, nullptr) != SQLITE_OK) {
            const std::string message = errorText(m_handle);
            logDebug("PreparedStmt<2>::~PreparedStmt", "cannot End Transaction: ", message);
            // The destructor rolls back what could not be committed.
            throw safeql_runtime_error(message, "commit");
        }
        m_openTransaction = false;
    }
}

template class PreparedStmt<1>;
template class PreparedStmt<2>;

SafeQL::SafeQL(std::string_view path, std::string_view key, bool compatibilityMode)
    : m_isEncrypted(true), m_compatibilityMode(compatibilityMode) {
    openFile(path, true);
    sqlite3_key(m_handle, key.data(), static_cast<int>(key.size()));
    logDebug("SafeQL::SafeQL", "Opening DB with SqlCipher v", compatibilityMode ? "3" : "4");

    auto failOpen = [this](const char* what) {
        const std::string message = std::string(what) + errorText(m_handle);
        sqlite3_close(m_handle);
        m_handle = nullptr;
        throw safeql_runtime_error(message, "SafeQL");
    };
    if (compatibilityMode) {
        if (sqlite3_exec(m_handle, "PRAGMA cipher_compatibility = 3;", nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            failOpen("error Operating in Compatiblity mode");
        return;
    }
    if (sqlite3_exec(m_handle, "PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr) != SQLITE_OK)
        failOpen("error with ENABLE_FOREIGN_KEY_QUERY");
    logDebug("SafeQL::SafeQL", "FOREIGN KEY ENABLED........");
}

SafeQL::SafeQL(std::string_view path) {
    openFile(path, false);
}

void SafeQL::openFile(std::string_view path, bool keyed) {
    const std::string file(path);
    const auto slash = file.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        std::error_code ignored;
        std::filesystem::create_directories(file.substr(0, slash), ignored);
    }
    sqlite3* handle = nullptr;
    if (sqlite3_open(file.c_str(), &handle) != SQLITE_OK) {
        const std::string message =
            std::string(keyed ? "error Opening Encrypted database" : "error Opening Non-Encrypted database") +
            errorText(handle);
        sqlite3_close(handle);
        throw safeql_runtime_error(message, "SafeQL");
    }
    m_handle = handle;
}

SafeQL::~SafeQL() {
    try {
        while (!m_attachedDatabases.empty())
            detachDB(*m_attachedDatabases.begin());
    } catch (const std::exception&) {
        logDebug("SafeQL::~SafeQL", "Exception occured while detaching databases");
    }
    if (m_handle) {
        if (sqlite3_close(m_handle) != SQLITE_OK)
            logDebug("SafeQL::~SafeQL", "cannot Close database");
        else
            m_handle = nullptr;
    }
}

void SafeQL::createTables(const std::vector<std::string>& statements) {
    for (const std::string& sql : statements) {
        try {
            executor_simple(sql);
        } catch (safeql_exception& e) {
            e.decorate("createTables", sql);
            throw;
        }
    }
}

void SafeQL::detachDB(const std::string& name) {
    if (m_attachedDatabases.find(name) == m_attachedDatabases.end())
        return;
    std::string sql = "DETACH DATABASE '";
    for (char c : name) {
        sql += c;
        if (c == '\'')
            sql += '\'';
    }
    sql += "';";
    try {
        executor_simple(sql);
    } catch (safeql_exception& e) {
        e.decorate("detachDB", sql);
        throw;
    }
    m_attachedDatabases.erase(name);
}

bool SafeQL::verifyKey() {
    if (!m_handle)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return sqlite3_exec(m_handle, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) ==
           SQLITE_OK;
}

void SafeQL::requireHandle(const char* executor) const {
    if (m_handle)
        return;
    logDebug((std::string("SafeQL::") + executor).c_str(), "Null SafeQL handle");
    throw safeql_runtime_error("Null SQLite handle", executor);
}

void SafeQL::fail(const char* context) const {
    throw safeql_runtime_error(errorText(m_handle), context);
}

void SafeQL::stepDone(sqlite3_stmt* statement) const {
    if (sqlite3_step(statement) != SQLITE_DONE)
        fail("step");
}

void SafeQL::resetAndClear(sqlite3_stmt* statement, bool clear) const {
    if (sqlite3_reset(statement) != SQLITE_OK)
        fail("reset");
    if (clear && sqlite3_clear_bindings(statement) != SQLITE_OK)
        fail("clearBindings");
}

void SafeQL::executor_simple(const SqlText& sql) {
    requireHandle("executor_simple");
    PreparedStmt<1> stmt(m_mutex, m_handle, sql, m_inTransaction);
    stepDone(stmt.statement());
    resetAndClear(stmt.statement(), false);
    stmt.finalize();
}

} // namespace Ovelin
