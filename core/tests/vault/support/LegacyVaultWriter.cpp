#include "support/LegacyVaultWriter.h"

#include "security/Crypto.h"
#include "vault/SqlStatement.h"
#include "vault/legacy/KeychainCipher.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace OvelinTest {

using Ovelin::SqlStatement;
using Ovelin::SecureMemory::ByteArray;

LegacyVaultWriter::LegacyVaultWriter(std::string path, int fileFormat, int fileVersion, std::string pass)
    : format(fileFormat), version(fileVersion), password(std::move(pass)) {
    for (int i = 0; i < 16; ++i) {
        verifier[i] = static_cast<unsigned char>(0x10 + i);
        iv[i] = static_cast<unsigned char>(0x40 + 3 * i);
        salt[i] = static_cast<unsigned char>(0x90 + 5 * i);
    }
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    std::vector<unsigned char> info(verifier, verifier + 16);
    info.insert(info.end(), iv, iv + 16);
    info.insert(info.end(), salt, salt + 16);
    if (format == 5) {
        sqlite3_key(db, password.data(), static_cast<int>(password.size()));
        exec("PRAGMA cipher_compatibility = 3;");
        exec("PRAGMA kdf_iter = '24000';");
        hashText = "inner card passphrase";
        exec("CREATE TABLE Identity(ID INTEGER PRIMARY KEY, Version INTEGER, Signature TEXT, Hash TEXT, Info "
             "BLOB)");
        SqlStatement insert(db, "INSERT INTO Identity VALUES(1,?,?,?,?)");
        insert.bind(1, version).bind(2, "TarnvexDb").bind(3, hashText).bindBlob(4, info.data(), info.size());
        EXPECT_TRUE(insert.run());
        exec("CREATE TABLE Cards(UUID TEXT, Category TEXT, SubTitle TEXT, Trashed INTEGER, Deleted INTEGER, "
             "Data "
             "BLOB, FormFields TEXT, UpdateTime INTEGER)");
        exec("CREATE TABLE Folder_cards(FolderUUID TEXT, CardUUID TEXT, Trashed INTEGER DEFAULT 0)");
        exec(
            "CREATE TABLE Attachment(ID INTEGER PRIMARY KEY, UUID TEXT, CardUUID TEXT, Meta TEXT, Data BLOB, "
            "Trashed INTEGER DEFAULT 0, Time INTEGER)");
        exec("CREATE TABLE Password_History(Password TEXT, Timestamp INTEGER, Domain TEXT)");
    } else {
        // The password check: SHA-256 of the sealed verifier.
        Ovelin::KeychainCipher cipher(password, ByteArray(salt, 16), ByteArray(iv, 16), version);
        auto sealed = cipher.encrypt(ByteArray(verifier, 16));
        auto digest = Ovelin::Crypto::sha256(sealed->data, static_cast<std::size_t>(sealed->length), false);
        exec("CREATE TABLE Identity(ID INTEGER PRIMARY KEY, Version INTEGER, Signature TEXT, Extra TEXT, "
             "Hash BLOB, "
             "Info BLOB)");
        SqlStatement insert(db, "INSERT INTO Identity VALUES(1,?,?,'',?,?)");
        insert.bind(1, version)
            .bind(2, "TarnvexDb")
            .bindBlob(3, digest->data, 32)
            .bindBlob(4, info.data(), info.size());
        EXPECT_TRUE(insert.run());
        exec("CREATE TABLE Cards(ID INTEGER PRIMARY KEY, UUID TEXT, Trashed INTEGER, UpdateTime INTEGER, "
             "Spare1 TEXT, "
             "Spare2 TEXT, Data BLOB)");
        exec("CREATE TABLE Folder_cards(FolderUUID TEXT, UUID TEXT, Trashed INTEGER DEFAULT 0)");
    }
    exec("CREATE TABLE Favorites(CardUUID TEXT, Trashed INTEGER DEFAULT 0)");
    if (format == 4 && version == 3)
        exec("CREATE TABLE Folders(UUID TEXT, Title TEXT, UpdateTime INTEGER, Parent TEXT, Trashed INTEGER "
             "DEFAULT 0)");
    else
        exec("CREATE TABLE Folders(UUID TEXT, Title TEXT, IconID INTEGER DEFAULT 1008, UpdateTime INTEGER, "
             "Parent "
             "TEXT, Trashed INTEGER DEFAULT 0)");
}

LegacyVaultWriter::~LegacyVaultWriter() {
    sqlite3_close_v2(db);
}

void LegacyVaultWriter::exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error ? error : "");
    sqlite3_free(error);
}

std::vector<unsigned char> LegacyVaultWriter::seal(const std::string& plain) {
    const std::string& passphrase = format == 5 ? hashText : password;
    Ovelin::KeychainCipher cipher(passphrase, ByteArray(salt, 16), ByteArray(iv, 16), version);
    auto sealed = cipher.encrypt(ByteArray(plain.data(), static_cast<std::int32_t>(plain.size())));
    return std::vector<unsigned char>(sealed->data, sealed->data + sealed->length);
}

void LegacyVaultWriter::addCard(const Card& card) {
    const std::vector<unsigned char> data = seal(card.payload);
    if (format == 5) {
        SqlStatement insert(db, "INSERT INTO Cards VALUES(?,?,?,?,?,?,?,?)");
        insert.bind(1, card.uuid).bind(2, card.category).bind(3, card.subtitle).bind(4, card.trashed);
        insert.bind(5, card.deleted).bindBlob(6, data.data(), data.size()).bind(7, card.formFields);
        insert.bind(8, card.updateTime);
        EXPECT_TRUE(insert.run());
    } else {
        SqlStatement insert(db, "INSERT INTO Cards(UUID,Trashed,UpdateTime,Data) VALUES(?,?,?,?)");
        insert.bind(1, card.uuid)
            .bind(2, card.trashed)
            .bind(3, card.updateTime)
            .bindBlob(4, data.data(), data.size());
        EXPECT_TRUE(insert.run());
    }
}

void LegacyVaultWriter::addFavorite(const std::string& cardUuid) {
    SqlStatement insert(db, "INSERT INTO Favorites(CardUUID,Trashed) VALUES(?,0)");
    insert.bind(1, cardUuid);
    EXPECT_TRUE(insert.run());
}

void LegacyVaultWriter::addFolder(const FolderRow& folder) {
    SqlStatement insert(db, "INSERT INTO Folders(UUID,Title,UpdateTime,Parent,Trashed) VALUES(?,?,?,?,?)");
    insert.bind(1, folder.uuid)
        .bind(2, folder.title)
        .bind(3, 4242)
        .bind(4, folder.parent)
        .bind(5, folder.trashed);
    EXPECT_TRUE(insert.run());
}

void LegacyVaultWriter::link(const std::string& folderUuid, const std::string& cardUuid) {
    SqlStatement insert(db, format == 5 ? "INSERT INTO Folder_cards(FolderUUID,CardUUID) VALUES(?,?)"
                                        : "INSERT INTO Folder_cards(FolderUUID,UUID) VALUES(?,?)");
    insert.bind(1, folderUuid).bind(2, cardUuid);
    EXPECT_TRUE(insert.run());
}

void LegacyVaultWriter::addAttachment(const std::string& uuid, const std::string& cardUuid,
                                      const std::string& metadata, const std::string& data, int time) {
    SqlStatement insert(db, "INSERT INTO Attachment(UUID,CardUUID,Meta,Data,Time) VALUES(?,?,?,?,?)");
    insert.bind(1, uuid)
        .bind(2, cardUuid)
        .bind(3, metadata)
        .bindBlob(4, data.data(), data.size())
        .bind(5, time);
    EXPECT_TRUE(insert.run());
}

void LegacyVaultWriter::addHistory(const std::string& pw, int timestamp, const std::string& domain) {
    SqlStatement insert(db, "INSERT INTO Password_History VALUES(?,?,?)");
    insert.bind(1, pw).bind(2, timestamp).bind(3, domain);
    EXPECT_TRUE(insert.run());
}

} // namespace OvelinTest
