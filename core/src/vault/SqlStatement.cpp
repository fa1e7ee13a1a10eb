#include "vault/SqlStatement.h"

#include <cstring>

namespace Ovelin {

SqlStatement::SqlStatement(sqlite3* db, std::string_view sql) : m_db(db) {
    if (m_db == nullptr)
        return;
    m_lastResult = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr);
    if (m_lastResult != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

SqlStatement::~SqlStatement() {
    if (m_statement != nullptr)
        sqlite3_finalize(m_statement);
}

std::string SqlStatement::errorMessage() const {
    if (m_db == nullptr)
        return "no database";
    const char* text = sqlite3_errmsg(m_db);
    return text ? text : "";
}

SqlStatement& SqlStatement::bind(int index, std::string_view text) {
    if (m_statement != nullptr)
        m_bindOk =
            m_bindOk && sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()),
                                          SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
}

SqlStatement& SqlStatement::bind(int index, std::int64_t value) {
    if (m_statement != nullptr)
        m_bindOk = m_bindOk && sqlite3_bind_int64(m_statement, index, value) == SQLITE_OK;
    return *this;
}

SqlStatement& SqlStatement::bindBlob(int index, const void* data, std::size_t length) {
    if (m_statement != nullptr) {
        // A zero-length blob, never NULL: readers tell "stored empty" from "no row".
        static const unsigned char kEmpty = 0;
        m_bindOk = m_bindOk && sqlite3_bind_blob(m_statement, index, length ? data : &kEmpty,
                                                 static_cast<int>(length), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    return *this;
}

SqlStatement& SqlStatement::bindNull(int index) {
    if (m_statement != nullptr)
        m_bindOk = m_bindOk && sqlite3_bind_null(m_statement, index) == SQLITE_OK;
    return *this;
}

SqlStatement& SqlStatement::bindTexts(int firstIndex, const std::vector<std::string>& texts) {
    int index = firstIndex;
    for (const std::string& text : texts)
        bind(index++, text);
    return *this;
}

bool SqlStatement::step() {
    if (!ok())
        return false;
    m_lastResult = sqlite3_step(m_statement);
    return m_lastResult == SQLITE_ROW;
}

bool SqlStatement::run() {
    if (!ok())
        return false;
    do {
        m_lastResult = sqlite3_step(m_statement);
    } while (m_lastResult == SQLITE_ROW);
    return m_lastResult == SQLITE_DONE;
}

void SqlStatement::reset() {
    if (m_statement != nullptr) {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    m_bindOk = true;
}

bool SqlStatement::isNull(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::string SqlStatement::text(int column) const {
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (value == nullptr)
        return {};
    return std::string(value, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)));
}

std::int64_t SqlStatement::int64(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

int SqlStatement::integer(int column) const {
    return sqlite3_column_int(m_statement, column);
}

std::vector<unsigned char> SqlStatement::blob(int column) const {
    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(m_statement, column));
    const int length = sqlite3_column_bytes(m_statement, column);
    if (data == nullptr || length <= 0)
        return {};
    return std::vector<unsigned char>(data, data + length);
}

const void* SqlStatement::blobData(int column) const {
    return sqlite3_column_blob(m_statement, column);
}

int SqlStatement::blobLength(int column) const {
    return sqlite3_column_bytes(m_statement, column);
}

std::string SqlStatement::placeholders(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += i == 0 ? "?" : ",?";
    return text;
}

bool SqlStatement::execute(sqlite3* db, const char* sql) {
    if (db == nullptr)
        return false;
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool SqlStatement::tableExists(sqlite3* db, const std::string& table) {
    SqlStatement statement(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
    statement.bind(1, table);
    return statement.step();
}

bool SqlStatement::columnExists(sqlite3* db, const std::string& table, const std::string& column) {
    SqlStatement statement(db, "SELECT 1 FROM pragma_table_info(?) WHERE name=?");
    statement.bind(1, table).bind(2, column);
    return statement.step();
}

} // namespace Ovelin
