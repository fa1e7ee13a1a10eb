#include "vault/VaultHelper.h"

#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "security/Crypto.h"
#include "utils/FileUtils.h"

#include <sqlite3.h>

#include <cstring>

namespace Ovelin {

namespace {

constexpr const char* kSignature = "TarnvexDb";

void debugLog(const char* context, const std::string& text, sqlite3* db) {
    if (!Logger::isLevelEnabled(LogLevel::Debug))
        return;
    const char* error = db ? sqlite3_errmsg(db) : nullptr;
    LogMessage(LogLevel::Debug, context).append(text).append(error ? error : "(null)");
}

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

} // namespace

std::unique_ptr<SecureMemory::ByteArray> VaultHelper::deriveVaultKey(const secure_string& password,
                                                                     const SecureMemory::ByteArray* keyFile,
                                                                     std::int32_t iterations,
                                                                     const std::string& databasePath) {
    DeriveError error = DeriveError::None;
    return deriveVaultKeyChecked(password, keyFile, iterations, databasePath, error);
}

std::unique_ptr<SecureMemory::ByteArray>
VaultHelper::deriveVaultKeyChecked(const secure_string& password, const SecureMemory::ByteArray* keyFile,
                                   std::int32_t iterations, const std::string& databasePath,
                                   DeriveError& error) {
    error = DeriveError::None;
    const std::size_t passwordLength = std::strlen(password.c_str());
    if (passwordLength == 0) {
        error = DeriveError::EmptyPassword;
        return nullptr;
    }
    if (iterations < 1) {
        error = DeriveError::BadIterations;
        return nullptr;
    }

    std::unique_ptr<SecureMemory::ByteArray> salt;
    if (!databasePath.empty() && FileUtils::fileExists(databasePath) &&
        FileUtils::getFileSize(databasePath) != 0) {
        if (FileUtils::getFileSize(databasePath) <= static_cast<std::int64_t>(Crypto::kSaltLength)) {
            error = DeriveError::ShortFile;
            return nullptr;
        }
        salt =
            FileUtils::readFirstBytesFromFile(databasePath, static_cast<std::int32_t>(Crypto::kSaltLength));
        if (!salt || salt->length != static_cast<std::int32_t>(Crypto::kSaltLength)) {
            error = DeriveError::ShortFile;
            return nullptr;
        }
    } else {
        salt = Crypto::randomBytes(Crypto::kSaltLength);
    }

    const bool withKeyFile = keyFile != nullptr && keyFile->hasBytes();
    auto key = Crypto::kdf(password.c_str(), passwordLength, withKeyFile ? keyFile->data : nullptr,
                           withKeyFile ? static_cast<std::size_t>(keyFile->length) : 0, salt->data,
                           iterations, true);
    if (!key || !key->hasBytes()) {
        error = DeriveError::KdfFailed;
        return nullptr;
    }
    return key;
}

int VaultHelper::rawKeyLength(const SecureMemory::ByteArray& key) {
    // The text may carry its terminator inside the length; SQLCipher wants the characters only.
    int length = key.length;
    while (length > 0 && key.data[length - 1] == 0)
        --length;
    return length;
}

bool VaultHelper::keyAndProbe(sqlite3* db, const SecureMemory::ByteArray& key, const char* context) {
    const int length = rawKeyLength(key);
    if (length > 0 && sqlite3_key(db, key.data, length) != SQLITE_OK) {
        debugLog(context, "error in keying sqlcipher database:", db);
        return false;
    }
    if (sqlite3_exec(db, "PRAGMA cipher_compatibility = 3;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        debugLog(context, "error in Operating in compatiblity mode. Error: ", db);
        debugLog(context, "error in executing master query from sqlcipher database:", db);
        return false;
    }
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        debugLog(context, "error in executing master query from sqlcipher database:", db);
        return false;
    }
    return true;
}

VaultOpenResult VaultHelper::checkIdentity(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    bool haveRow = false;
    std::int32_t version = 0;
    bool signatureMatches = false;
    if (sqlite3_prepare_v2(db, "SELECT version, signature FROM identity WHERE ID = 1", -1, &statement,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        haveRow = true;
        version = sqlite3_column_int(statement, 0);
        const auto* signature = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        const int bytes = sqlite3_column_bytes(statement, 1);
        signatureMatches = signature != nullptr && bytes == 9 && std::memcmp(signature, kSignature, 9) == 0;
    }
    sqlite3_finalize(statement);
    if (!haveRow || !signatureMatches)
        return VaultOpenResult::NotAVault;
    if (version == VaultIds::kCurrentVersion)
        return VaultOpenResult::Opened;
    return version < VaultIds::kCurrentVersion ? VaultOpenResult::OlderVersion
                                               : VaultOpenResult::NewerVersion;
}

VaultOpenResult VaultHelper::validateFile(const std::string& databasePath,
                                          const SecureMemory::ByteArray* key) {
    static constexpr const char* kContext = "Ovelin::VaultHelper::validateFile";
    if (!FileUtils::fileExists(databasePath))
        return VaultOpenResult::FileMissing;
    if (key == nullptr)
        return VaultOpenResult::OpenFailed;
    sqlite3* raw = nullptr;
    // Opened without CREATE so that validation can never leave a file behind.
    const int rc = sqlite3_open_v2(databasePath.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, DbCloser> db(raw);
    if (rc != SQLITE_OK) {
        debugLog(kContext, "error in opening sqlcipher database:", raw);
        return VaultOpenResult::OpenFailed;
    }
    if (!keyAndProbe(raw, *key, kContext))
        return VaultOpenResult::OpenFailed;
    return checkIdentity(raw);
}

std::int32_t VaultHelper::readKdfIterations(const std::string& folder) {
    const nlohmann::json meta = FileUtils::readJSONFromFilePath(folder + "vault.json");
    return meta.value("kdf_iter", VaultIds::kCurrentKdfIterations);
}

VaultOpenResult VaultHelper::validateVaultFolder(const std::string& folder, const secure_string& password,
                                                 const SecureMemory::ByteArray* keyFile) {
    const std::string databasePath = folder + "vault.ovelindb";
    const std::int32_t iterations = readKdfIterations(folder);
    auto key = deriveVaultKey(password, keyFile, iterations, databasePath);
    if (!key)
        return VaultOpenResult::OpenFailed;
    return validateFile(databasePath, key.get());
}

bool VaultHelper::isCanonicalUuid(const std::string& text) {
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

bool VaultHelper::isSafeVaultUuid(const std::string& uuid) {
    return uuid == VaultIds::kLocalPrimary || uuid == VaultIds::kTeamPrimary || uuid == VaultIds::kSync ||
           isCanonicalUuid(uuid);
}

} // namespace Ovelin
