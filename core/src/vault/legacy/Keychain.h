#pragma once

#include "security/SecureMemory.h"
#include "vault/Folder.h"
#include "vault/PasswordHistory.h"
#include "vault/legacy/KeychainCard.h"
#include "vault/legacy/KeychainCipher.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace Ovelin {

// A reader of an older vault file. Only reads (except the one folder-table
// upgrade of format-4 version-3 files).
class Keychain {
public:
    virtual ~Keychain();

    virtual std::unique_ptr<KeychainCard> getCardData(const std::string& uuid) = 0;
    // Both formats keep the card list, favourites and folders in the same tables.
    virtual std::vector<std::string> getCardUuids();
    virtual std::vector<std::string> getFavoriteCardUuids();
    virtual std::vector<std::unique_ptr<Folder>> getFoldersForParent(const std::string& parentUuid);
    virtual std::vector<std::string> getCardUuidsInFolder(const std::string& folderUuid) = 0;
    virtual std::vector<std::unique_ptr<KeychainAttachment>> getAttachments() = 0;
    virtual std::vector<std::unique_ptr<PasswordHistory>> getPasswordHistory() = 0;
    virtual std::int64_t getLastUpdateTime();
    virtual int getVersion();
    virtual int checkIntegrity();
    virtual int close();

    // A file that starts with the plain SQLite header is format 4.
    static bool isFormat4File(const std::string& path);

protected:
    std::vector<std::string> textColumn(const char* sql, const std::string* parameter, const char* message);
    const char* context() const { return logContext; }

    sqlite3* database = nullptr;
    bool opened = false;
    int version = 0;
    std::unique_ptr<KeychainCipher> cipher;
    const char* logContext = "Keychain";
};

class Keychain4 : public Keychain {
public:
    static std::unique_ptr<Keychain4> openDatabase(const std::string& path, const std::string& password);
    ~Keychain4() override;

    std::unique_ptr<KeychainCard> getCardData(const std::string& uuid) override;
    std::vector<std::string> getCardUuidsInFolder(const std::string& folderUuid) override;
    std::vector<std::unique_ptr<KeychainAttachment>> getAttachments() override { return {}; }
    std::vector<std::unique_ptr<PasswordHistory>> getPasswordHistory() override { return {}; }

private:
    Keychain4() { logContext = "Keychain4"; }
    bool verifyPassword(const std::string& password, const SecureMemory::ByteArray& hash);
    void upgradeFolderTable();

    std::unique_ptr<SecureMemory::ByteArray> verifier;
    std::unique_ptr<SecureMemory::ByteArray> iv;
    std::unique_ptr<SecureMemory::ByteArray> salt;
};

class Keychain5 : public Keychain {
public:
    static std::unique_ptr<Keychain5> openDatabase(const std::string& path, const std::string& password);

    std::unique_ptr<KeychainCard> getCardData(const std::string& uuid) override;
    std::vector<std::string> getCardUuidsInFolder(const std::string& folderUuid) override;
    std::vector<std::unique_ptr<KeychainAttachment>> getAttachments() override;
    std::vector<std::unique_ptr<PasswordHistory>> getPasswordHistory() override;

private:
    Keychain5() { logContext = "Keychain5"; }
};

} // namespace Ovelin
