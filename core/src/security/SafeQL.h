#pragma once

#include "security/SafeQLException.h"
#include "security/SecureMemory.h"

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace Ovelin {

class SafeQL;

// SQL text handed to an executor: always zero-terminated, compiled up to the
// terminator; only its first statement runs.
class SqlText {
public:
    SqlText(const char* text) : m_text(text ? text : "") {}
    SqlText(const std::string& text) : m_text(text.c_str()) {}
    const char* c_str() const { return m_text; }

private:
    const char* m_text;
};

namespace safeql_detail {

template <class T> struct is_tuple : std::false_type {};
template <class... T> struct is_tuple<std::tuple<T...>> : std::true_type {};

template <class T>
constexpr bool is_text_v =
    std::is_same_v<T, std::string> || std::is_same_v<T, secure_string> || std::is_same_v<T, std::string_view>;

template <class T> int bindOne(sqlite3_stmt* statement, int index, const T& value) {
    if constexpr (is_text_v<T>) {
        // No copy: the caller keeps the text alive for the whole call.
        return sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()),
                                 SQLITE_STATIC);
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        return sqlite3_bind_text(statement, index, value ? value : "", -1, SQLITE_STATIC);
    } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t> ||
                         std::is_same_v<T, long long>) {
        return sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(value));
    } else if constexpr (std::is_integral_v<T> && sizeof(T) <= 4) {
        return sqlite3_bind_int(statement, index, static_cast<int>(value));
    } else {
        static_assert(sizeof(T) == 0, "SafeQL binds texts and integers only");
    }
}

template <class T> void readOne(sqlite3_stmt* statement, int column, T& out) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, secure_string>) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        if constexpr (std::is_same_v<T, secure_string>)
            out.reserve(SecureMemory::kSecureStringCapacity);
        out.assign(text ? text : "");
    } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, long long>) {
        out = static_cast<T>(sqlite3_column_int64(statement, column));
    } else if constexpr (std::is_integral_v<T> && sizeof(T) <= 4) {
        out = static_cast<T>(sqlite3_column_int(statement, column));
    } else {
        static_assert(sizeof(T) == 0, "SafeQL reads texts and integers only");
    }
}

} // namespace safeql_detail

// Guard of one executing statement: holds the connection's lock from prepare
// to finalize. The transactional form (Mode 2) also brackets the statement in
// a transaction that commits only when the executor says so; a guard that is
// left by an exception rolls the whole transaction back.
template <int Mode = 1> class PreparedStmt {
public:
    PreparedStmt(std::recursive_mutex& mutex, sqlite3* handle, const SqlText& sql, bool& inTransaction);
    ~PreparedStmt();
    PreparedStmt(const PreparedStmt&) = delete;
    PreparedStmt& operator=(const PreparedStmt&) = delete;

    sqlite3_stmt* statement() const { return m_statement; }
    void finalize();
    void commit();

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    sqlite3* m_handle;
    sqlite3_stmt* m_statement = nullptr;
    bool m_finalized = false;
    bool& m_inTransaction;
    bool m_openTransaction = false;
};

// One SQLite connection of the SQLCipher build with typed executors. Calls on
// one connection are serialised by its recursive mutex.
class SafeQL {
public:
    // Keyed open (the key is a password text; SQLCipher derives the cipher key
    // from it). compatibilityMode selects SQLCipher 3 settings.
    SafeQL(std::string_view path, std::string_view key, bool compatibilityMode);
    // Plain, unencrypted open.
    explicit SafeQL(std::string_view path);
    ~SafeQL();
    SafeQL(const SafeQL&) = delete;
    SafeQL& operator=(const SafeQL&) = delete;

    // Runs each text in order; the first failure is rethrown decorated with
    // "createTables" and its text.
    void createTables(const std::vector<std::string>& statements);
    void detachDB(const std::string& name);
    // True when the key opens the database: reads the schema.
    bool verifyKey();

    bool isEncrypted() const { return m_isEncrypted; }
    bool compatibilityMode() const { return m_compatibilityMode; }
    sqlite3* handle() const { return m_handle; }

    void executor_simple(const SqlText& sql);

    template <class Values> void executor_bind_single(const SqlText& sql, const Values& values) {
        requireHandle("executor_bind_single");
        PreparedStmt<1> stmt(m_mutex, m_handle, sql, m_inTransaction);
        bindValues(stmt.statement(), values);
        stepDone(stmt.statement());
        resetAndClear(stmt.statement(), true);
        stmt.finalize();
    }

    // One prepared statement and one transaction for the whole list; any
    // failure rolls back every set of the list.
    template <class Values> void executor_bind_multiple(const SqlText& sql, const std::vector<Values>& list) {
        requireHandle("executor_bind_multiple");
        PreparedStmt<2> stmt(m_mutex, m_handle, sql, m_inTransaction);
        for (const Values& values : list) {
            bindValues(stmt.statement(), values);
            stepDone(stmt.statement());
            resetAndClear(stmt.statement(), true);
        }
        stmt.finalize();
        stmt.commit();
    }

    template <class Row> std::vector<Row> executor_ret(const SqlText& sql) {
        requireHandle("executor_ret");
        PreparedStmt<1> stmt(m_mutex, m_handle, sql, m_inTransaction);
        std::vector<Row> rows = extract<Row>(stmt.statement());
        resetAndClear(stmt.statement(), false);
        stmt.finalize();
        return rows;
    }

    template <class Row, class Values>
    std::vector<Row> executor_bind_ret(const SqlText& sql, const Values& values) {
        requireHandle("executor_bind_ret");
        PreparedStmt<1> stmt(m_mutex, m_handle, sql, m_inTransaction);
        bindValues(stmt.statement(), values);
        std::vector<Row> rows = extract<Row>(stmt.statement());
        resetAndClear(stmt.statement(), true);
        stmt.finalize();
        return rows;
    }

    // executor_ret whose failures also carry "read: <sql>".
    template <class Row = std::string> std::vector<Row> read(const SqlText& sql) {
        try {
            return executor_ret<Row>(sql);
        } catch (safeql_exception& e) {
            e.decorate("read", sql.c_str());
            throw;
        }
    }

private:
    void openFile(std::string_view path, bool keyed);
    void requireHandle(const char* executor) const;
    [[noreturn]] void fail(const char* context) const;
    void stepDone(sqlite3_stmt* statement) const;
    void resetAndClear(sqlite3_stmt* statement, bool clear) const;

    template <class Values> void bindValues(sqlite3_stmt* statement, const Values& values) const {
        bool ok = true;
        if constexpr (std::is_same_v<Values, std::vector<std::string>>) {
            // A list of texts binds one parameter per text, for IN (?,?,...) lists.
            int index = 1;
            for (const std::string& value : values)
                ok = ok && safeql_detail::bindOne(statement, index++, value) == SQLITE_OK;
        } else if constexpr (safeql_detail::is_tuple<Values>::value) {
            int index = 1;
            std::apply(
                [&](const auto&... value) {
                    ((ok = ok && safeql_detail::bindOne(statement, index++, value) == SQLITE_OK), ...);
                },
                values);
        } else {
            ok = safeql_detail::bindOne(statement, 1, values) == SQLITE_OK;
        }
        if (!ok)
            throw safeql_runtime_error("failed to bind data", "bind");
    }

    template <class Row> std::vector<Row> extract(sqlite3_stmt* statement) const {
        std::vector<Row> rows;
        int rc = sqlite3_step(statement);
        while (rc == SQLITE_ROW) {
            Row row{};
            if constexpr (safeql_detail::is_tuple<Row>::value) {
                int column = 0;
                std::apply([&](auto&... value) { (safeql_detail::readOne(statement, column++, value), ...); },
                           row);
            } else {
                safeql_detail::readOne(statement, 0, row);
            }
            rows.push_back(std::move(row));
            rc = sqlite3_step(statement);
        }
        if (rc != SQLITE_DONE)
            fail("extract");
        return rows;
    }

    std::recursive_mutex m_mutex;
    sqlite3* m_handle = nullptr;
    bool m_isEncrypted = false;
    bool m_compatibilityMode = false;
    bool m_inTransaction = false;
    std::unordered_set<std::string> m_attachedDatabases;
};

} // namespace Ovelin
