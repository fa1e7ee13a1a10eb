#pragma once

#include "foundation/Logger.h"
#include "security/SecureMemory.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

// Small helpers shared by the item store's statements. They run on a
// connection the caller already holds through the vault's access.
namespace ItemSql {

// One Debug line under the context, each piece appended with its blanks.
void logDebug(const char* context, std::initializer_list<std::string> pieces);

// sqlite3_exec of a statement without results; the SQLite message on failure.
bool execute(sqlite3* db, const char* sql, std::string& error);

// Now in whole seconds, as every time of the store is kept.
std::int64_t now();

// A text matched inside stored values (a web address, a domain, an icon
// uuid) with backslash as the LIKE escape: its "%" and "_" must not act as
// wildcards.
std::string likeEscaped(const std::string& text);

// "?,?,?": one placeholder per value.
std::string placeholders(std::size_t count);

// SQLite takes at most 32766 parameters in one statement; longer lists of
// values are run in slices of at most this many.
constexpr std::size_t kMaxListValues = 10000;
// Calls the function with consecutive slices of the values (none for an
// empty list); stops and answers false at the first slice it refuses.
bool forEachSlice(const std::vector<std::string>& values,
                  const std::function<bool(const std::vector<std::string>&)>& function);

// A text column copied straight into wiping memory (NULL reads as empty).
std::unique_ptr<secure_string> secureColumn(sqlite3_stmt* statement, int column);
std::string textColumn(sqlite3_stmt* statement, int column);

// Lowercase hex of the value sealed under the item key with the item uuid as
// additional data; false when the key is missing or the cipher refuses.
bool sealToHex(const secure_string& value, const SecureMemory::ByteArray* itemKey,
               const std::string& itemUuid, std::string& hex);
// The plain value of a sealed hex text; null when it does not open.
std::unique_ptr<secure_string> openHex(const std::string& hex, const SecureMemory::ByteArray* itemKey,
                                       const std::string& itemUuid);
std::string sha1Hex(const secure_string& value);

// A savepoint that rolls back unless committed. It nests inside a
// transaction that the connection already has open. The caller holds the
// vault's exclusive access for the savepoint's whole life, so no other
// thread's statement can fall inside it.
class Transaction {
public:
    explicit Transaction(sqlite3* db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool began() const { return m_began; }
    // Why the savepoint could not be opened; nothing may be written then.
    const std::string& beginError() const { return m_beginError; }
    bool commit(std::string& error);
    void rollback();

private:
    sqlite3* m_db;
    bool m_began = false;
    std::string m_beginError;
    bool m_done = false;
};

} // namespace ItemSql

} // namespace Ovelin
