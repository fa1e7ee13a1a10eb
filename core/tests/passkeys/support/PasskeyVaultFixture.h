#pragma once

// A real vault with login items, and passkey records made for them.

#include "support/VaultFixture.h"

#include "items/Item.h"
#include "items/ItemManager.h"
#include "passkeys/PassKey.h"
#include "passkeys/PasskeyField.h"
#include "passkeys/PasskeyManager.h"
#include "vault/StandardTemplates.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace OvelinTest {

class PasskeyVaultFixture : public VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        std::ofstream(root() + "templates.json") << R"([
  {"uid":"login","name":"Login","icon":{"font-id":1001},"items":[
    {"uid":"login.default","name":"Login","icon":{"id":1},"fields":[
      {"uid":"1","label":"Username","type":"username"},
      {"uid":"2","label":"Password","type":"password","sensitive":true}]}]}
])";
        ASSERT_TRUE(Ovelin::StandardTemplates::instance().load(root() + "templates.json"));
        vault = createVault("primary");
        ASSERT_TRUE(vault);
        ASSERT_TRUE(vault->passkeyManager());
    }

    // Item uuids take part in the sealing of values, so they must be real.
    static std::string uid(int n) {
        char text[40];
        std::snprintf(text, sizeof text, "7b2e3d4f-5a61-4b72-8c83-%012d", n);
        return text;
    }

    static std::unique_ptr<Ovelin::Item> loginItem(const std::string& uuid,
                                                   const std::string& vaultUuid = "primary") {
        const std::int64_t now = 1700000000;
        auto item = std::make_unique<Ovelin::Item>(
            uuid, vaultUuid, "local", now, now, now, "Site", "", Ovelin::SecureMemory::makeSecureString(""),
            Ovelin::IconData(), 0, 0, 0, 0, 1, "login", "login.default", 0, 0, 0);
        item->fields.push_back(std::make_unique<Ovelin::ItemField>(
            uuid, 2, "Password", "password", Ovelin::SecureMemory::makeSecureString("s3cret"), 0, 1, 1, now,
            now, 1, 0, 0, 0));
        return item;
    }

    void addItem(Ovelin::Vault& target, const std::string& uuid) {
        ASSERT_TRUE(target.addItem(loginItem(uuid, target.getUuid()))) << "item " << uuid;
    }

    // A new credential stored with an item, as an import or a copy writes it.
    static Ovelin::PasskeyField field(const std::string& uuid, const std::string& itemUuid,
                                      const std::string& relyingParty = "example.com",
                                      const std::string& user = "user-1", std::int64_t createdAt = 1000,
                                      bool secrets = false) {
        Ovelin::PasskeyField record;
        record.uuid = uuid;
        record.item_uuid = itemUuid;
        record.created_platform = "linux";
        record.created_device = "desk";
        record.created_app_version = "1.0";
        record.last_used_device = "laptop";
        record.last_used_time = createdAt + 5;
        record.created_at = createdAt;
        record.updated_at = createdAt + 10;
        record.extra1 = "x1";
        record.extra2 = "x2";
        record.extra3 = "x3";
        auto key = Ovelin::PassKey::create(relyingParty, "Example", user, "Ann Example");
        if (secrets)
            key->generateHmacSecrets();
        record.passkey = std::move(*key);
        return record;
    }

    Ovelin::PasskeyManager& passkeys() { return *vault->passkeyManager(); }

    std::shared_ptr<Ovelin::Vault> vault;
};

} // namespace OvelinTest
