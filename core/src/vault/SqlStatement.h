#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Ovelin {

// One prepared statement on a vault connection, finalized when it goes out of
// scope. Failures never throw: ok() and the step results report them, so a
// manager can turn them into its own result inside a vault callback.
class SqlStatement {
public:
    SqlStatement(sqlite3* db, std::string_view sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    bool ok() const { return m_statement != nullptr && m_bindOk; }
    sqlite3_stmt* get() const { return m_statement; }
    int lastResult() const { return m_lastResult; }
    std::string errorMessage() const;

    // Parameters are 1-based, as in SQLite. Texts and blobs are copied.
    SqlStatement& bind(int index, std::string_view text);
    SqlStatement& bind(int index, const char* text) {
        return bind(index, std::string_view(text ? text : ""));
    }
    SqlStatement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    SqlStatement& bind(int index, std::int64_t value);
    SqlStatement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    SqlStatement& bindBlob(int index, const void* data, std::size_t length);
    SqlStatement& bindNull(int index);
    // Binds each text to the next parameter starting at firstIndex (for IN lists).
    SqlStatement& bindTexts(int firstIndex, const std::vector<std::string>& texts);

    // True while a row is available; false at the end or on failure (see done()).
    bool step();
    // Runs to completion; true when SQLite reported DONE.
    bool run();
    bool done() const { return m_lastResult == SQLITE_DONE; }
    void reset();

    bool isNull(int column) const;
    std::string text(int column) const;
    std::int64_t int64(int column) const;
    int integer(int column) const;
    std::vector<unsigned char> blob(int column) const;
    const void* blobData(int column) const;
    int blobLength(int column) const;

    // "?,?,?" with count placeholders (count 0 gives "").
    static std::string placeholders(std::size_t count);
    // sqlite3_exec of a statement list without results; true on success.
    static bool execute(sqlite3* db, const char* sql);
    static bool tableExists(sqlite3* db, const std::string& table);
    static bool columnExists(sqlite3* db, const std::string& table, const std::string& column);

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
    bool m_bindOk = true;
    int m_lastResult = SQLITE_OK;
};

} // namespace Ovelin
