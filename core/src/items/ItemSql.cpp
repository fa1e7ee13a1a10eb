#include "items/ItemSql.h"

#include "security/Crypto.h"
#include "utils/DateUtils.h"

#include <algorithm>
#include <cstring>

namespace Ovelin {

namespace ItemSql {

void logDebug(const char* context, std::initializer_list<std::string> pieces) {
    if (!Logger::isLevelEnabled(LogLevel::Debug))
        return;
    LogMessage line(LogLevel::Debug, context);
    for (const auto& piece : pieces)
        line.append(piece);
}

bool execute(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    const int result = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (result == SQLITE_OK)
        return true;
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

std::int64_t now() {
    return static_cast<std::int64_t>(currentTimeSeconds());
}

std::string likeEscaped(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string placeholders(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += i == 0 ? "?" : ",?";
    return text;
}

bool forEachSlice(const std::vector<std::string>& values,
                  const std::function<bool(const std::vector<std::string>&)>& function) {
    for (std::size_t start = 0; start < values.size(); start += kMaxListValues) {
        const std::size_t end = std::min(values.size(), start + kMaxListValues);
        const std::vector<std::string> slice(values.begin() + static_cast<std::ptrdiff_t>(start),
                                             values.begin() + static_cast<std::ptrdiff_t>(end));
        if (!function(slice))
            return false;
    }
    return true;
}

std::unique_ptr<secure_string> secureColumn(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    const int length = sqlite3_column_bytes(statement, column);
    return SecureMemory::makeSecureString(text, text ? static_cast<std::size_t>(length) : 0);
}

std::string textColumn(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!text)
        return std::string();
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

bool sealToHex(const secure_string& value, const SecureMemory::ByteArray* itemKey,
               const std::string& itemUuid, std::string& hex) {
    if (!itemKey || !itemKey->hasBytes() || value.empty())
        return false;
    auto sealed = Crypto::encrypt(value.data(), value.size(), itemKey->data,
                                  static_cast<std::uint64_t>(itemKey->length), itemUuid.c_str());
    if (!sealed || !sealed->hasBytes())
        return false;
    hex = SecureMemory::ByteArray::toHex(sealed.get());
    return true;
}

std::unique_ptr<secure_string> openHex(const std::string& hex, const SecureMemory::ByteArray* itemKey,
                                       const std::string& itemUuid) {
    if (!itemKey || !itemKey->hasBytes() || hex.empty())
        return nullptr;
    auto sealed = SecureMemory::ByteArray::fromHex(hex.c_str(), hex.size(), false);
    if (!sealed || !sealed->hasBytes())
        return nullptr;
    auto plain = Crypto::decrypt(sealed->data, static_cast<std::uint64_t>(sealed->length), itemKey->data,
                                 static_cast<std::uint64_t>(itemKey->length), itemUuid.c_str(), false);
    if (!plain || plain->length < 0)
        return nullptr;
    if (plain->length == 0)
        return SecureMemory::makeSecureString("");
    const char* bytes = reinterpret_cast<const char*>(plain->data);
    return SecureMemory::makeSecureString(bytes, strnlen(bytes, static_cast<std::size_t>(plain->length)));
}

std::string sha1Hex(const secure_string& value) {
    if (value.empty())
        return std::string();
    auto digest = Crypto::sha1(value.data(), value.size(), false);
    return digest ? SecureMemory::ByteArray::toHex(digest.get()) : std::string();
}

Transaction::Transaction(sqlite3* db) : m_db(db) {
    m_began = execute(m_db, "SAVEPOINT ovelin_items", m_beginError);
    if (m_began)
        m_beginError.clear();
}

Transaction::~Transaction() {
    if (m_began && !m_done)
        rollback();
}

bool Transaction::commit(std::string& error) {
    if (!m_began) {
        error = "the transaction did not begin";
        return false;
    }
    if (!execute(m_db, "RELEASE ovelin_items", error)) {
        rollback();
        return false;
    }
    m_done = true;
    return true;
}

void Transaction::rollback() {
    if (!m_began || m_done)
        return;
    std::string ignored;
    execute(m_db, "ROLLBACK TO ovelin_items", ignored);
    execute(m_db, "RELEASE ovelin_items", ignored);
    m_done = true;
}

} // namespace ItemSql

} // namespace Ovelin
