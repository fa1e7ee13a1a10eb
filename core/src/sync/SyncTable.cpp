#include "sync/SyncTable.h"

#include "vault/SqlStatement.h"
#include "vault/VaultLog.h"

#include <sqlite3.h>

#include <algorithm>

namespace Ovelin {

namespace {

std::string errorText(sqlite3* db) {
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    return message ? message : "(null)";
}

SyncValue readValue(sqlite3_stmt* statement, int column, SyncColumnKind kind) {
    SyncValue value;
    if (kind == SyncColumnKind::Integer) {
        value.integer = sqlite3_column_int64(statement, column);
        return value;
    }
    const void* data = kind == SyncColumnKind::Text
                           ? static_cast<const void*>(sqlite3_column_text(statement, column))
                           : sqlite3_column_blob(statement, column);
    const int length = sqlite3_column_bytes(statement, column);
    if (data != nullptr && length > 0)
        value.bytes.assign(static_cast<const char*>(data), static_cast<std::size_t>(length));
    return value;
}

void bindValue(SqlStatement& statement, int index, const SyncValue& value, SyncColumnKind kind) {
    switch (kind) {
    case SyncColumnKind::Integer:
        statement.bind(index, value.integer);
        break;
    case SyncColumnKind::Text:
        statement.bind(index, std::string_view(value.bytes.data(), value.bytes.size()));
        break;
    case SyncColumnKind::Blob:
        // A pointer that is never null keeps an empty value a zero-length blob.
        statement.bindBlob(index, value.bytes.empty() ? "" : value.bytes.data(), value.bytes.size());
        break;
    case SyncColumnKind::NullableBlob:
        if (value.bytes.empty())
            statement.bindNull(index);
        else
            statement.bindBlob(index, value.bytes.data(), value.bytes.size());
        break;
    }
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& candidate) {
        return sqlite3_stricmp(candidate.c_str(), name.c_str()) == 0;
    });
}

} // namespace

SyncTable::SyncTable(std::string name, std::vector<SyncColumn> columns, std::vector<std::string> keyColumns)
    : m_name(std::move(name)), m_columns(std::move(columns)), m_keyColumns(std::move(keyColumns)) {}

bool SyncTable::restrictTo(sqlite3* first, sqlite3* second) {
    const std::vector<std::string> a = columnNames(first, m_name);
    const std::vector<std::string> b = columnNames(second, m_name);
    if (a.empty() || b.empty())
        return false;
    for (const std::string& key : m_keyColumns)
        if (!contains(a, key) || !contains(b, key))
            return false;
    m_columns.erase(std::remove_if(m_columns.begin(), m_columns.end(),
                                   [&](const SyncColumn& column) {
                                       return !contains(a, column.name) || !contains(b, column.name);
                                   }),
                    m_columns.end());
    return true;
}

int SyncTable::index(const std::string& column) const {
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name == column)
            return static_cast<int>(i);
    return -1;
}

std::string SyncTable::text(const SyncRow& row, const std::string& column) const {
    const int i = index(column);
    return i < 0 ? std::string() : std::string(row[i].bytes.data(), row[i].bytes.size());
}

const secure_string& SyncTable::bytes(const SyncRow& row, const std::string& column) const {
    static const secure_string empty;
    const int i = index(column);
    return i < 0 ? empty : row[i].bytes;
}

std::int64_t SyncTable::integer(const SyncRow& row, const std::string& column) const {
    const int i = index(column);
    return i < 0 ? 0 : row[i].integer;
}

void SyncTable::setText(SyncRow& row, const std::string& column, const std::string& value) const {
    const int i = index(column);
    if (i >= 0)
        row[i].bytes.assign(value.data(), value.size());
}

void SyncTable::setBytes(SyncRow& row, const std::string& column, secure_string value) const {
    const int i = index(column);
    if (i >= 0)
        row[i].bytes = std::move(value);
}

void SyncTable::setInteger(SyncRow& row, const std::string& column, std::int64_t value) const {
    const int i = index(column);
    if (i >= 0)
        row[i].integer = value;
}

std::string SyncTable::selectList() const {
    std::string list;
    for (const SyncColumn& column : m_columns) {
        if (!list.empty())
            list += ",";
        list += column.name;
    }
    return list;
}

std::optional<SyncRow> SyncTable::readRow(sqlite3* db, const std::vector<std::string>& keyValues,
                                          const char* context) const {
    std::string sql = "SELECT " + selectList() + " FROM " + m_name + " WHERE ";
    for (std::size_t i = 0; i < m_keyColumns.size(); ++i)
        sql += (i ? " AND " : "") + m_keyColumns[i] + "=?";
    SqlStatement select(db, sql);
    if (!select.ok()) {
        vaultDebug(context, errorText(db));
        return std::nullopt;
    }
    for (std::size_t i = 0; i < keyValues.size() && i < m_keyColumns.size(); ++i)
        select.bind(static_cast<int>(i + 1), keyValues[i]);
    std::optional<SyncRow> row;
    while (select.step()) {
        SyncRow current;
        current.reserve(m_columns.size());
        for (std::size_t i = 0; i < m_columns.size(); ++i)
            current.push_back(readValue(select.get(), static_cast<int>(i), m_columns[i].kind));
        row = std::move(current);
    }
    return row;
}

std::vector<SyncRow> SyncTable::readAll(sqlite3* db, bool& ok, const char* context) const {
    std::vector<SyncRow> rows;
    SqlStatement select(db, "SELECT " + selectList() + " FROM " + m_name);
    ok = select.ok();
    if (!ok) {
        vaultDebug(context, errorText(db));
        return rows;
    }
    while (select.step()) {
        SyncRow current;
        current.reserve(m_columns.size());
        for (std::size_t i = 0; i < m_columns.size(); ++i)
            current.push_back(readValue(select.get(), static_cast<int>(i), m_columns[i].kind));
        rows.push_back(std::move(current));
    }
    if (!select.done()) {
        ok = false;
        vaultDebug(context, errorText(db));
    }
    return rows;
}

bool SyncTable::insertRow(sqlite3* db, const SyncRow& row, const char* context) const {
    SqlStatement insert(db, "INSERT INTO " + m_name + "(" + selectList() + ") VALUES(" +
                                SqlStatement::placeholders(m_columns.size()) + ");");
    for (std::size_t i = 0; insert.get() && i < m_columns.size(); ++i)
        bindValue(insert, static_cast<int>(i + 1), row[i], m_columns[i].kind);
    if (!insert.ok() || !insert.run()) {
        vaultDebug(context, "insert into " + m_name + " failed:", errorText(db));
        return false;
    }
    return true;
}

bool SyncTable::updateRow(sqlite3* db, const SyncRow& row, const char* context) const {
    std::string sets;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (!m_columns[i].updatable || contains(m_keyColumns, m_columns[i].name))
            continue;
        sets += (sets.empty() ? "" : ",") + m_columns[i].name + "=?";
        order.push_back(i);
    }
    std::string where;
    for (const std::string& key : m_keyColumns) {
        where += (where.empty() ? "" : " AND ") + key + "=?";
        order.push_back(static_cast<std::size_t>(index(key)));
    }
    SqlStatement update(db, "UPDATE " + m_name + " SET " + sets + " WHERE " + where);
    for (std::size_t i = 0; update.get() && i < order.size(); ++i)
        bindValue(update, static_cast<int>(i + 1), row[order[i]], m_columns[order[i]].kind);
    if (!update.ok() || !update.run()) {
        vaultDebug(context, "update of " + m_name + " failed:", errorText(db));
        return false;
    }
    return true;
}

bool SyncTable::replaceRow(sqlite3* db, const SyncRow& row, const char* context) const {
    SqlStatement replace(db, "REPLACE INTO " + m_name + "(" + selectList() + ") VALUES(" +
                                 SqlStatement::placeholders(m_columns.size()) + ");");
    for (std::size_t i = 0; replace.get() && i < m_columns.size(); ++i)
        bindValue(replace, static_cast<int>(i + 1), row[i], m_columns[i].kind);
    if (!replace.ok() || !replace.run()) {
        vaultDebug(context, "replace into " + m_name + " failed:", errorText(db));
        return false;
    }
    return true;
}

bool SyncTable::hasTable(sqlite3* db, const std::string& table) {
    return SqlStatement::tableExists(db, table);
}

std::vector<std::string> SyncTable::columnNames(sqlite3* db, const std::string& table) {
    std::vector<std::string> names;
    SqlStatement info(db, "SELECT name FROM pragma_table_info(?)");
    info.bind(1, table);
    while (info.step())
        names.push_back(info.text(0));
    return names;
}

void SyncTable::copySchemaIfMissing(sqlite3* from, sqlite3* to, const std::string& table) {
    if (hasTable(to, table) || !hasTable(from, table))
        return;
    std::vector<std::string> statements;
    {
        SqlStatement schema(from, "SELECT sql FROM sqlite_master WHERE tbl_name=? AND sql IS NOT NULL "
                                  "ORDER BY CASE type WHEN 'table' THEN 0 ELSE 1 END");
        schema.bind(1, table);
        while (schema.step())
            statements.push_back(schema.text(0));
    }
    for (const std::string& sql : statements)
        if (!SqlStatement::execute(to, sql.c_str()))
            vaultDebug("Ovelin::SyncTable::copySchemaIfMissing", "could not create " + table + ":",
                       errorText(to));
}

} // namespace Ovelin
