#include "items/FieldHistoryEntry.h"

#include "security/Crypto.h"
#include "security/MemoryCipher.h"

namespace Ovelin {

FieldHistoryEntry::FieldHistoryEntry(const secure_string& text, std::int64_t updatedAt)
    : value(SecureMemory::makeSecureString(text.data(), text.size())), updated_at(updatedAt) {}

FieldHistoryEntry::FieldHistoryEntry(const std::string& text, std::int64_t updatedAt)
    : value(SecureMemory::makeSecureString(text.data(), text.size())), updated_at(updatedAt) {}

nlohmann::json FieldHistoryEntry::toJSON(bool encrypt) const {
    nlohmann::json entry = nlohmann::json::object();
    if (encrypt)
        entry["value"] = value->empty() ? std::string() : MemoryCipher::instance().encrypt(*value);
    else
        entry["value"] = std::string(value->c_str());
    entry["updated_at"] = static_cast<std::uint64_t>(updated_at);
    entry["encrypted"] = encrypt;
    return entry;
}

nlohmann::json FieldHistoryEntry::toStorageJSON(const SecureMemory::ByteArray& itemKey,
                                                const std::string& itemUuid) const {
    if (!itemKey.hasBytes() || value->empty())
        return nullptr;
    auto sealed = Crypto::encrypt(value->data(), value->size(), itemKey.data,
                                  static_cast<std::uint64_t>(itemKey.length), itemUuid.c_str());
    if (!sealed || !sealed->hasBytes())
        return nullptr;
    nlohmann::json entry = nlohmann::json::object();
    entry["value"] = SecureMemory::ByteArray::toHex(sealed.get());
    entry["updated_at"] = static_cast<std::uint64_t>(updated_at);
    entry["encrypted"] = true;
    return entry;
}

} // namespace Ovelin
