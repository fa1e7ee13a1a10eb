#pragma once

#include "security/SecureMemory.h"

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace OvelinTest {

// Writes vault files of the two older formats for tests, with real payload
// ciphers: format 4 is plain SQLite with cards sealed under the password,
// format 5 an SQLCipher file keyed with the password whose cards are sealed
// under a text kept in the file.
class LegacyVaultWriter {
public:
    struct Card {
        std::string uuid;
        std::string payload; // tabbed text (format 4) or card JSON (format 5)
        int trashed = 0;
        int deleted = 0;
        std::string category;
        std::string subtitle;
        std::string formFields;
        std::int64_t updateTime = 1000;
    };
    struct FolderRow {
        std::string uuid;
        std::string title;
        std::string parent;
        int trashed = 0;
    };

    LegacyVaultWriter(std::string path, int format, int version, std::string password);
    ~LegacyVaultWriter();
    LegacyVaultWriter(const LegacyVaultWriter&) = delete;
    LegacyVaultWriter& operator=(const LegacyVaultWriter&) = delete;

    void addCard(const Card& card);
    void addFavorite(const std::string& cardUuid);
    void addFolder(const FolderRow& folder);
    void link(const std::string& folderUuid, const std::string& cardUuid);
    void addAttachment(const std::string& uuid, const std::string& cardUuid, const std::string& metadata,
                       const std::string& data, int time);
    void addHistory(const std::string& password, int timestamp, const std::string& domain);
    void exec(const std::string& sql);

private:
    std::vector<unsigned char> seal(const std::string& plain);

    sqlite3* db = nullptr;
    int format;
    int version;
    std::string password;
    std::string hashText; // format 5: the passphrase of the card cipher
    unsigned char verifier[16];
    unsigned char iv[16];
    unsigned char salt[16];
};

} // namespace OvelinTest
