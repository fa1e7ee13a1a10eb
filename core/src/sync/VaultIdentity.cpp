#include "sync/VaultIdentity.h"

#include "security/Crypto.h"
#include "vault/SqlStatement.h"

namespace Ovelin {

VaultIdentity VaultIdentity::read(sqlite3* db) {
    VaultIdentity identity;
    SqlStatement select(db, "SELECT sync_uuid, info from identity");
    if (!select.ok() || !select.step())
        return identity;
    identity.sync_uuid = select.text(0);
    const int length = select.blobLength(1);
    identity.info = std::make_shared<SecureMemory::ByteArray>(select.blobData(1), length > 0 ? length : 0);
    return identity;
}

bool reseal(const secure_string& sealed, const VaultIdentity& from, const std::string& fromData,
            const VaultIdentity& to, const std::string& toData, secure_string& out) {
    if (!from.hasKey() || !to.hasKey() || sealed.empty())
        return false;
    auto plain = Crypto::decrypt(sealed.data(), sealed.size(), from.info->data,
                                 static_cast<std::uint64_t>(from.info->length), fromData.c_str(), true);
    if (!plain || plain->length < 1)
        return false;
    auto again = Crypto::encrypt(plain->data, static_cast<std::uint64_t>(plain->length), to.info->data,
                                 static_cast<std::uint64_t>(to.info->length), toData.c_str());
    if (!again || !again->hasBytes())
        return false;
    out.assign(reinterpret_cast<const char*>(again->data), static_cast<std::size_t>(again->length));
    return true;
}

} // namespace Ovelin
