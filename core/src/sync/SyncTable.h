#pragma once

#include "security/SecureMemory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace Ovelin {

// How a column is read from one vault and bound into the other.
enum class SyncColumnKind {
    Text,        // NULL reads as the empty text
    Integer,     // NULL reads as 0
    Blob,        // NULL reads as no bytes; written as a zero-length blob
    NullableBlob // NULL reads as no bytes; no bytes are written as NULL
};

struct SyncColumn {
    std::string name;
    SyncColumnKind kind = SyncColumnKind::Text;
    // False for a column that an update leaves alone (an item's key).
    bool updatable = true;
};

// One column value. Texts and blobs are kept in wiping memory: rows of the
// merged tables carry notes, shared passwords and sealed keys.
struct SyncValue {
    std::int64_t integer = 0;
    secure_string bytes;
};

using SyncRow = std::vector<SyncValue>;

// The statements of one table as the merge needs them: rows read by their
// key, written as an insert, an update of the row with the same key, or a
// replacement. A statement is prepared for every row and finalized at once.
class SyncTable {
public:
    SyncTable(std::string name, std::vector<SyncColumn> columns, std::vector<std::string> keyColumns);

    const std::string& name() const { return m_name; }
    const std::vector<SyncColumn>& columns() const { return m_columns; }
    const std::vector<std::string>& keyColumns() const { return m_keyColumns; }

    // Keeps only the columns both databases have, so that a copy made by an
    // older version of the program still merges. False (and the table is
    // left alone) when either database lacks the table or a key column.
    bool restrictTo(sqlite3* first, sqlite3* second);

    int index(const std::string& column) const;
    std::string text(const SyncRow& row, const std::string& column) const;
    const secure_string& bytes(const SyncRow& row, const std::string& column) const;
    std::int64_t integer(const SyncRow& row, const std::string& column) const;
    void setText(SyncRow& row, const std::string& column, const std::string& value) const;
    void setBytes(SyncRow& row, const std::string& column, secure_string value) const;
    void setInteger(SyncRow& row, const std::string& column, std::int64_t value) const;

    // The row whose key columns hold the given texts; the last one when there
    // are several, none when there is none or the statement fails.
    std::optional<SyncRow> readRow(sqlite3* db, const std::vector<std::string>& keyValues,
                                   const char* context) const;
    // Every row; ok false when the statement could not run.
    std::vector<SyncRow> readAll(sqlite3* db, bool& ok, const char* context) const;
    bool insertRow(sqlite3* db, const SyncRow& row, const char* context) const;
    // Sets every updatable non-key column on the rows with the row's key.
    bool updateRow(sqlite3* db, const SyncRow& row, const char* context) const;
    bool replaceRow(sqlite3* db, const SyncRow& row, const char* context) const;

    // Schema helpers.
    static bool hasTable(sqlite3* db, const std::string& table);
    static std::vector<std::string> columnNames(sqlite3* db, const std::string& table);
    // Creates the table (with its indexes) in `to` as `from` declares it,
    // when `to` lacks it and `from` has it.
    static void copySchemaIfMissing(sqlite3* from, sqlite3* to, const std::string& table);

private:
    std::string selectList() const;

    std::string m_name;
    std::vector<SyncColumn> m_columns;
    std::vector<std::string> m_keyColumns;
};

} // namespace Ovelin
