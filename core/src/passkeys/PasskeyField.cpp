#include "passkeys/PasskeyField.h"

#include "security/MemoryCipher.h"

namespace Ovelin {

namespace {

// Integers travel as JSON numbers; a boolean is accepted for the flag.
bool readFlag(const nlohmann::json& value) {
    if (value.is_boolean())
        return value.get<bool>();
    return value.get<std::int64_t>() != 0;
}

} // namespace

nlohmann::json PasskeyField::toJson() const {
    const PassKey& key = passkey.value();
    nlohmann::json json = {{"uuid", uuid},
                           {"item_uuid", item_uuid},
                           {"label", label},
                           {"relying_party_id", key.relyingPartyId},
                           {"relying_party_name", key.relyingPartyName},
                           {"user_handle", key.userHandle},
                           {"user_display_name", key.userDisplayName},
                           {"counter", static_cast<std::uint32_t>(key.signCounter)},
                           {"associated_domains", key.associatedDomainsText()},
                           {"created_platform", created_platform},
                           {"created_device", created_device},
                           {"created_app_version", created_app_version},
                           {"last_used_device", last_used_device},
                           {"last_used_time", static_cast<std::uint64_t>(last_used_time)},
                           {"created_at", static_cast<std::uint64_t>(created_at)},
                           {"updated_at", static_cast<std::uint64_t>(updated_at)},
                           {"deleted", deleted},
                           {"extra1", extra1},
                           {"extra2", extra2},
                           {"extra3", extra3}};
    json["credential_id"] = key.credentialIdText();
    json["key_algorithm"] = key.keyAlgorithm;
    json["type"] = key.type;
    std::string privateKey;
    if (key.keyPair && key.keyPair->hasKey())
        privateKey = MemoryCipher::instance().encrypt(key.keyPair->toString(KeyFormat::PEM));
    json["private_key"] = privateKey;
    return json;
}

std::optional<PasskeyField> PasskeyField::fromJson(const nlohmann::json& json, const std::string& itemUuid,
                                                   bool decryptPrivateKey) {
    PasskeyField field;
    field.uuid = json.at("uuid").get<std::string>();
    field.label = json.at("label").get<std::string>();
    const std::string credentialId = json.at("credential_id").get<std::string>();

    PassKey key;
    key.relyingPartyId = json.at("relying_party_id").get<std::string>();
    key.relyingPartyName = json.at("relying_party_name").get<std::string>();
    key.userHandle = json.at("user_handle").get<std::string>();
    key.userDisplayName = json.at("user_display_name").get<std::string>();
    key.signCounter = json.at("counter").get<std::int32_t>();
    key.keyAlgorithm = json.at("key_algorithm").get<std::int32_t>();
    key.type = json.at("type").get<std::string>();

    const std::string& privateKeyValue = json.at("private_key").get_ref<const std::string&>();
    secure_string pem;
    if (decryptPrivateKey) {
        if (!privateKeyValue.empty())
            if (auto plain = MemoryCipher::instance().decryptToSecureString(privateKeyValue))
                pem = *plain;
    } else {
        pem.assign(privateKeyValue.data(), privateKeyValue.size());
    }

    const std::string associatedDomains = json.at("associated_domains").get<std::string>();
    field.created_platform = json.at("created_platform").get<std::string>();
    field.created_device = json.at("created_device").get<std::string>();
    field.created_app_version = json.at("created_app_version").get<std::string>();
    field.last_used_device = json.at("last_used_device").get<std::string>();
    field.last_used_time = json.at("last_used_time").get<std::int64_t>();
    field.created_at = json.at("created_at").get<std::int64_t>();
    field.updated_at = json.at("updated_at").get<std::int64_t>();
    field.deleted = readFlag(json.at("deleted"));
    field.extra1 = json.at("extra1").get<std::string>();
    field.extra2 = json.at("extra2").get<std::string>();
    field.extra3 = json.at("extra3").get<std::string>();

    key.setPrivateKeyFromPem(pem);
    key.setAssociatedDomainsFromText(associatedDomains);
    key.setCredentialIdFromText(credentialId);

    field.item_uuid = itemUuid;
    field.passkey = std::move(key);
    return field;
}

} // namespace Ovelin
