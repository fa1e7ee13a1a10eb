#include "vault/legacy/Keychain.h"

#include "security/Crypto.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "vault/SqlStatement.h"
#include "vault/VaultLog.h"

#include <sqlite3.h>

#include <cctype>
#include <fstream>

namespace Ovelin {

namespace {
constexpr const char* kSignature = "TarnvexDb";

std::unique_ptr<SecureMemory::ByteArray> blobOf(const SqlStatement& row, int column) {
    return std::make_unique<SecureMemory::ByteArray>(
        row.blobData(column), row.blobLength(column) > 0 ? row.blobLength(column) : 0, false);
}
} // namespace

Keychain::~Keychain() {
    if (database != nullptr)
        sqlite3_close_v2(database);
}

bool Keychain::isFormat4File(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char head[6] = {0};
    if (!file.read(head, 6))
        return false;
    const char* expected = "SQLITE";
    for (int i = 0; i < 6; ++i)
        if (std::toupper(static_cast<unsigned char>(head[i])) != expected[i])
            return false;
    return true;
}

std::vector<std::string> Keychain::textColumn(const char* sql, const std::string* parameter,
                                              const char* message) {
    std::vector<std::string> texts;
    SqlStatement select(database, sql);
    if (!select.ok()) {
        vaultDebug(logContext, message, select.errorMessage());
        return texts;
    }
    if (parameter != nullptr)
        select.bind(1, *parameter);
    while (select.step()) {
        std::string text = select.text(0);
        if (!text.empty())
            texts.push_back(std::move(text));
    }
    return texts;
}

std::vector<std::string> Keychain::getCardUuids() {
    return textColumn("SELECT UUID FROM Cards where Trashed=0", nullptr,
                      "Error while preparing query of getting old cards data from database.");
}

std::vector<std::string> Keychain::getFavoriteCardUuids() {
    return textColumn("select CardUUID from Favorites where Trashed=0", nullptr,
                      "Error while preparing query of getting favorite uuids from database.");
}

std::vector<std::unique_ptr<Folder>> Keychain::getFoldersForParent(const std::string& parentUuid) {
    std::vector<std::unique_ptr<Folder>> folders;
    SqlStatement select(database,
                        "select UUID,Title,IconID,UpdateTime from Folders where Parent=? and Trashed=0");
    if (!select.ok()) {
        vaultDebug(logContext, "Error while preparing query of get child folders from database.",
                   select.errorMessage());
        return folders;
    }
    select.bind(1, parentUuid);
    while (select.step())
        folders.push_back(std::make_unique<Folder>(
            select.text(0), select.text(1), parentUuid, select.text(2),
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(select.integer(3))), false));
    return folders;
}

std::int64_t Keychain::getLastUpdateTime() {
    SqlStatement select(database, "select MAX(UpdateTime) from Cards");
    if (!select.ok()) {
        vaultDebug(logContext, "", select.errorMessage());
        return static_cast<std::int64_t>(currentTimeSeconds());
    }
    return select.step() ? select.int64(0) : 0;
}

int Keychain::getVersion() {
    return version;
}

int Keychain::checkIntegrity() {
    if (!opened)
        return 0;
    SqlStatement check(database, "PRAGMA integrity_check;");
    if (!check.ok())
        return 0;
    int result = 0;
    while (check.step())
        if (!check.isNull(0))
            result = check.text(0).rfind("ok", 0) == 0 ? 1 : -1;
    return result;
}

int Keychain::close() {
    const int rc = sqlite3_close_v2(database);
    database = nullptr;
    return rc;
}

// ---------------------------------------------------------------------------
// format 4

Keychain4::~Keychain4() = default;

std::unique_ptr<Keychain4> Keychain4::openDatabase(const std::string& path, const std::string& password) {
    std::unique_ptr<Keychain4> reader(new Keychain4());
    if (sqlite3_open_v2(path.c_str(), &reader->database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        vaultDebug("Keychain4", "Unable to open Keychain4 file.", path);
        return nullptr;
    }
    vaultDebug("Keychain4", "SQLite database of Keychain4 fileopened.");
    std::string signature;
    std::unique_ptr<SecureMemory::ByteArray> hash;
    std::unique_ptr<SecureMemory::ByteArray> info;
    {
        SqlStatement select(reader->database, "SELECT * from Identity where ID=1");
        if (!select.ok())
            vaultDebug("Keychain4", "Prepare faild to open Keychain4 file.", path);
        if (!select.step()) {
            vaultDebug("Keychain4", "Identity row not found in Keychain4 file.");
            return nullptr;
        }
        reader->version = select.integer(1);
        signature = select.isNull(2) ? std::string() : select.text(2);
        hash = blobOf(select, 4);
        info = blobOf(select, 5);
    }
    bool ok = signature == kSignature && reader->version != 1 && reader->version <= 6 && info->length >= 48;
    if (ok) {
        reader->verifier = std::make_unique<SecureMemory::ByteArray>(info->data, 16, true);
        reader->iv = std::make_unique<SecureMemory::ByteArray>(info->data + 16, 16, true);
        reader->salt = std::make_unique<SecureMemory::ByteArray>(info->data + 32, 16, true);
        ok = reader->verifyPassword(password, *hash);
        if (!ok)
            vaultDebug("Keychain4", "Password mismatch in opening in Keychain4 file.");
    }
    if (!ok) {
        vaultDebug("Keychain4", "unknown error in opening keychain 4 file", path);
        return nullptr;
    }
    reader->cipher = std::make_unique<KeychainCipher>(password, *reader->salt, *reader->iv, reader->version);
    reader->opened = true;
    if (reader->version == 3)
        reader->upgradeFolderTable();
    return reader;
}

bool Keychain4::verifyPassword(const std::string& password, const SecureMemory::ByteArray& hash) {
    KeychainCipher check(password, *salt, *iv, version);
    auto sealed = check.encrypt(*verifier);
    auto digest = Crypto::sha256(sealed->data, static_cast<std::size_t>(sealed->length), false);
    if (!digest)
        return false;
    return SecureMemory::ByteArray::toHex(digest.get()) == SecureMemory::ByteArray::toHex(&hash);
}

void Keychain4::upgradeFolderTable() {
    static const char* kAlter = "alter table Folders add column IconID INTEGER default 1008;";
    {
        SqlStatement probe(database, kAlter);
        if (!probe.ok()) {
            vaultDebug("Keychain4", "Error while preparing query of upgrading folder table with icon id.",
                       probe.errorMessage());
            return;
        }
    }
    if (!SqlStatement::execute(database, kAlter))
        vaultDebug("Keychain4", "Error executing query of upgrading folder table with icon id.",
                   sqlite3_errmsg(database));
}

std::unique_ptr<KeychainCard> Keychain4::getCardData(const std::string& uuid) {
    SqlStatement select(database, "SELECT * FROM Cards WHERE UUID = ?;");
    if (!select.ok()) {
        vaultDebug(logContext, "", select.errorMessage());
        return nullptr;
    }
    select.bind(1, uuid);
    std::unique_ptr<KeychainCard> card;
    while (select.step()) {
        card = std::make_unique<KeychainCard>();
        if (select.text(1).empty())
            continue;
        auto sealed = blobOf(select, 6);
        if (sealed->length <= 0)
            continue;
        auto plain = cipher->decrypt(*sealed);
        card->readTabbedData(*plain);
    }
    return card;
}

std::vector<std::string> Keychain4::getCardUuidsInFolder(const std::string& folderUuid) {
    if (folderUuid.empty())
        return {};
    return textColumn("select UUID from Folder_cards where FolderUUID=? and Trashed=0", &folderUuid,
                      "Error while preparing query of get child item uuids from database.");
}

// ---------------------------------------------------------------------------
// format 5

std::unique_ptr<Keychain5> Keychain5::openDatabase(const std::string& path, const std::string& password) {
    std::unique_ptr<Keychain5> reader(new Keychain5());
    if (sqlite3_open_v2(path.c_str(), &reader->database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return nullptr;
    if (!password.empty())
        sqlite3_key(reader->database, password.data(), static_cast<int>(password.size()));
    if (SqlStatement::execute(reader->database, "PRAGMA cipher_compatibility = 3;"))
        vaultDebug("Keychain5",
                   "Operating in compatiblity mode. Is error: ", sqlite3_errmsg(reader->database));
    else
        vaultDebug("Keychain5",
                   "error in Operating in compatiblity mode. Error: ", sqlite3_errmsg(reader->database));
    if (!SqlStatement::execute(reader->database, "PRAGMA kdf_iter = '24000';"))
        vaultDebug("Keychain5", "error in niteration is:", sqlite3_errmsg(reader->database));
    if (!SqlStatement::execute(reader->database, "SELECT count(*) FROM sqlite_master;")) {
        vaultDebug("Keychain5",
                   "error in opening Keychain5 sqlcipher database:", sqlite3_errmsg(reader->database));
        return nullptr;
    }
    vaultDebug("Keychain5", "SQLCipher database of Keychain5 fileopened.");
    secure_string hash;
    std::unique_ptr<SecureMemory::ByteArray> info;
    {
        SqlStatement select(reader->database, "SELECT Version,Signature,Hash,Info from Identity where ID=1");
        if (!select.step())
            return nullptr;
        reader->version = select.integer(0);
        const std::string signature = select.isNull(1) ? std::string() : select.text(1);
        if (signature != kSignature || reader->version > 5)
            return nullptr;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 2));
        hash.reserve(SecureMemory::kSecureStringCapacity);
        hash.assign(text ? text : "");
        info = blobOf(select, 3);
    }
    if (info->length < 48)
        return nullptr;
    SecureMemory::ByteArray iv(info->data + 16, 16, true);
    SecureMemory::ByteArray salt(info->data + 32, 16, true);
    reader->opened = true;
    reader->cipher = std::make_unique<KeychainCipher>(std::string(hash.c_str()), salt, iv, reader->version);
    return reader;
}

std::unique_ptr<KeychainCard> Keychain5::getCardData(const std::string& uuid) {
    SqlStatement select(
        database, "SELECT Category,SubTitle,Trashed,Deleted,Data,FormFields FROM Cards WHERE UUID = ?;");
    if (!select.ok()) {
        vaultDebug(logContext, "", select.errorMessage());
        return nullptr;
    }
    select.bind(1, uuid);
    std::unique_ptr<KeychainCard> card;
    while (select.step()) {
        card = std::make_unique<KeychainCard>();
        card->category = select.text(0);
        card->subtitle = select.text(1);
        card->trashed = select.integer(2) != 0;
        card->deleted = select.integer(3) != 0;
        auto sealed = blobOf(select, 4);
        if (sealed->length <= 0)
            continue;
        auto plain = cipher->decrypt(*sealed);
        if (plain->length <= 0)
            continue;
        card->readCardJSON(plain.get());
        const std::string formFields = select.text(5);
        if (!formFields.empty())
            card->readFormFieldsJSON(formFields);
    }
    return card;
}

std::vector<std::string> Keychain5::getCardUuidsInFolder(const std::string& folderUuid) {
    if (folderUuid.empty())
        return {};
    return textColumn("select CardUUID from Folder_cards where FolderUUID=? and Trashed=0", &folderUuid,
                      "Error while preparing query of get child item uuids from database.");
}

std::vector<std::unique_ptr<KeychainAttachment>> Keychain5::getAttachments() {
    std::vector<std::unique_ptr<KeychainAttachment>> attachments;
    SqlStatement select(database, "select * from Attachment where Trashed=0");
    if (!select.ok()) {
        vaultDebug(logContext, "Error while preparing query of get attachments from database.",
                   select.errorMessage());
        return attachments;
    }
    while (select.step()) {
        if (select.blobLength(4) <= 0)
            continue;
        attachments.push_back(std::make_unique<KeychainAttachment>(
            select.text(1), select.text(2), select.text(3), blobOf(select, 4), select.integer(6)));
    }
    return attachments;
}

std::vector<std::unique_ptr<PasswordHistory>> Keychain5::getPasswordHistory() {
    std::vector<std::unique_ptr<PasswordHistory>> history;
    SqlStatement select(database,
                        "select Password,Timestamp,Domain from Password_History order by Timestamp desc");
    if (!select.ok()) {
        vaultDebug(logContext, "Error while preparing query of get history_password from database.",
                   select.errorMessage());
        return history;
    }
    while (select.step()) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0));
        history.push_back(std::make_unique<PasswordHistory>(SecureMemory::makeSecureString(text ? text : ""),
                                                            select.integer(1), select.text(2), generateUuid(),
                                                            0));
    }
    return history;
}

} // namespace Ovelin
