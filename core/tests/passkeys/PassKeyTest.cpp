#include "passkeys/PassKey.h"
#include "passkeys/ECKeyPair.h"
#include "passkeys/PasskeyField.h"
#include "security/Base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Ovelin;

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string textOf(const std::unique_ptr<SecureMemory::ByteArray>& bytes) {
    return bytes ? bytes->toString() : std::string("<null>");
}

// Checks an ECDSA signature with the public key alone, as a website does.
bool verifies(const std::vector<std::uint8_t>& der, const std::vector<std::uint8_t>& data,
              const std::vector<std::uint8_t>& signature) {
    const unsigned char* cursor = der.data();
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size()));
    if (!key)
        return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool ok =
        EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestVerify(context, signature.data(), signature.size(), data.data(), data.size()) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return ok;
}

std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

} // namespace

TEST(PassKeyTest, NewCredentialsAreDistinctAndSignVerifiably) {
    auto first = PassKey::create("example.com", "Example", "user-1", "Ann");
    auto second = PassKey::create("example.com", "Example", "user-1", "Ann");
    ASSERT_TRUE(first->credentialId && first->keyPair);
    EXPECT_EQ(first->credentialId->length, 32);
    EXPECT_NE(textOf(first->credentialId), textOf(second->credentialId));
    EXPECT_NE(first->keyPair->toDer(), second->keyPair->toDer());
    EXPECT_EQ(first->keyPair->toDer().size(), 91u);
    EXPECT_EQ(first->type, "public-key");
    EXPECT_EQ(first->keyAlgorithm, -7);
    EXPECT_EQ(first->signCounter, 0);
    EXPECT_FALSE(first->hmacSecretWithUv);
    EXPECT_EQ(first->userHandle + "|" + first->userDisplayName + "|" + first->relyingPartyName,
              "user-1|Ann|Example");

    const auto data = bytesOf("authenticator data and client hash");
    const auto a = first->sign(data);
    const auto b = first->sign(data);
    EXPECT_NE(a, b) << "ECDSA signatures are randomised";
    EXPECT_TRUE(verifies(first->keyPair->toDer(), data, a));
    EXPECT_TRUE(verifies(first->keyPair->toDer(), data, b));
    EXPECT_FALSE(verifies(second->keyPair->toDer(), data, a));

    PassKey empty;
    EXPECT_EQ(messageOf([&] { empty.sign(data); }), "Passkey not initilized yet.");
}

TEST(PassKeyTest, PrivateKeyTravelsAsPemAndBack) {
    auto passkey = PassKey::create("example.com", "", "u", "");
    const secure_string pem = passkey->keyPair->toString(KeyFormat::PEM);
    EXPECT_EQ(std::string(pem.c_str()).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);

    PassKey loaded;
    loaded.setPrivateKeyFromPem(pem);
    EXPECT_EQ(loaded.keyPair->toDer(), passkey->keyPair->toDer());
    const auto data = bytesOf("x");
    EXPECT_TRUE(verifies(passkey->keyPair->toDer(), data, loaded.sign(data)));

    ECKeyPair holder;
    EXPECT_EQ(messageOf([&] { holder.toDer(); }), "EVP_PKEY is null");
    holder.generate();
    EXPECT_EQ(messageOf([&] { holder.assignFromString(secure_string("not a key"), KeyFormat::PEM); }),
              "Failed to read private key from PEM");
    EXPECT_FALSE(holder.hasKey()) << "a failed load leaves no key behind";
    EXPECT_EQ(messageOf([&] { ECKeyPair::fromString(pem, true, KeyFormat::PEM); }),
              "Failed to read public key from PEM");
    EXPECT_EQ(messageOf([&] { ECKeyPair::fromString(pem, false, KeyFormat::JWK); }),
              "JWKToKey not implemented yet");
    EXPECT_EQ(messageOf([&] { passkey->keyPair->toString(KeyFormat::JWK); }), "KeyToJWK not implemented yet");
    EXPECT_EQ(messageOf([&] { passkey->keyPair->toString(static_cast<KeyFormat>(2)); }),
              "Unknown key format");
    EXPECT_TRUE(ECKeyPair::fromString(passkey->keyPair->toPem(true), true, KeyFormat::PEM));
}

// A stored key is never protected by a pass phrase; one that is fails to load
// at once instead of asking for a phrase on the terminal.
TEST(PassKeyTest, PassPhraseProtectedKeyIsRefusedWithoutAsking) {
    ECKeyPair key;
    key.generate();
    EVP_PKEY* raw = ECKeyPair::fromString(key.toPem(false), false, KeyFormat::PEM).release();
    BIO* bio = BIO_new(BIO_s_mem());
    char phrase[] = "phrase";
    ASSERT_EQ(PEM_write_bio_PKCS8PrivateKey(bio, raw, EVP_aes_256_cbc(), phrase, 6, nullptr, nullptr), 1);
    char* content = nullptr;
    const long length = BIO_get_mem_data(bio, &content);
    const secure_string encrypted(content, static_cast<std::size_t>(length));
    BIO_free(bio);
    EVP_PKEY_free(raw);
    ASSERT_NE(std::string(encrypted.c_str()).find("ENCRYPTED"), std::string::npos);
    EXPECT_EQ(messageOf([&] { ECKeyPair::fromString(encrypted, false, KeyFormat::PEM); }),
              "Failed to read private key from PEM");
}

TEST(PassKeyTest, RelyingPartyHashIsOverTheExactBytes) {
    struct Case {
        std::string id;
        const char* sha256;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const auto& c : cases) {
        PassKey passkey;
        passkey.relyingPartyId = c.id;
        const auto hash = passkey.rpIdHash();
        std::string hex;
        for (auto byte : hash) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", byte);
            hex += two;
        }
        EXPECT_EQ(hex, c.sha256) << "'" << c.id << "'";
    }
    PassKey lower, upper;
    lower.relyingPartyId = "example.com";
    upper.relyingPartyId = "Example.com";
    EXPECT_NE(lower.rpIdHash(), upper.rpIdHash()) << "no case folding";
}

TEST(PassKeyTest, CredentialIdTextForms) {
    // Bytes whose base64 uses both "+" and "/" (and "-" / "_" in base64url).
    std::string raw;
    for (int i = 0; i < 32; ++i)
        raw += static_cast<char>(0xf8 + (i % 8));
    PassKey passkey;
    passkey.credentialId = SecureMemory::ByteArray::fromString(raw);
    const std::string text = passkey.credentialIdText();
    EXPECT_EQ(text.size(), 43u);
    EXPECT_EQ(text.find_first_of("=+/"), std::string::npos);
    EXPECT_NE(text.find_first_of("-_"), std::string::npos);

    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> bytes; // nullopt: no bytes
    };
    std::string standard = text;
    for (char& c : standard)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    const Case cases[] = {{"base64url", text, raw},
                          {"standard alphabet", standard, raw},
                          {"padded", Base64::encode("ab", 2), std::string("ab")},
                          {"not base64", "***", std::nullopt},
                          {"empty", "", std::nullopt}};
    for (const auto& c : cases) {
        PassKey read;
        read.credentialId = SecureMemory::ByteArray::fromString("old");
        read.setCredentialIdFromText(c.text);
        if (c.bytes)
            EXPECT_EQ(textOf(read.credentialId), *c.bytes) << c.name;
        else
            EXPECT_FALSE(read.credentialId && read.credentialId->hasBytes()) << c.name;
    }
    EXPECT_EQ(PassKey().credentialIdText(), "");
}

TEST(PassKeyTest, AssociatedDomainsTextForms) {
    struct Case {
        std::string text;
        std::vector<std::string> entries;
    };
    const Case cases[] = {{"", {}},
                          {"'a','b'", {"'a'", "'b'"}},
                          {"a,,b", {"a", "", "b"}},
                          {"a,b,", {"a", "b"}},
                          {"solo", {"solo"}}};
    for (const auto& c : cases) {
        PassKey passkey;
        passkey.associatedDomains = {"stale"};
        passkey.setAssociatedDomainsFromText(c.text);
        EXPECT_EQ(passkey.associatedDomains, c.entries) << c.text;
    }
    PassKey passkey;
    passkey.associatedDomains = {"a", "b"};
    EXPECT_EQ(passkey.associatedDomainsText(), "'a','b'");
    passkey.setAssociatedDomainsFromText(passkey.associatedDomainsText());
    EXPECT_NE(passkey.associatedDomainsText(), "'a','b'") << "entries read back keep their quotes";
    EXPECT_EQ(PassKey().associatedDomainsText(), "");
}

TEST(PassKeyTest, PrfSecretsTravelAsAPairOfTexts) {
    PassKey passkey;
    passkey.generateHmacSecrets();
    const std::string firstWith = textOf(passkey.hmacSecretWithUv);
    const std::string firstWithout = textOf(passkey.hmacSecretWithoutUv);
    EXPECT_EQ(firstWith.size(), 32u);
    EXPECT_NE(firstWith, firstWithout);
    passkey.generateHmacSecrets();
    EXPECT_NE(textOf(passkey.hmacSecretWithUv), firstWith);
    EXPECT_NE(textOf(passkey.hmacSecretWithoutUv), firstWithout);

    // Secrets with bytes that base64url writes as "-" and "_".
    passkey.hmacSecretWithUv = SecureMemory::ByteArray::fromString(std::string(32, '\xfb'));
    passkey.hmacSecretWithoutUv = SecureMemory::ByteArray::fromString(std::string(32, '\xff'));
    const auto [withUv, withoutUv] = passkey.hmacSecretsText();
    EXPECT_NE(std::string(withUv.c_str()).find_first_of("-_"), std::string::npos);
    PassKey read;
    read.setHmacSecretsFromText(withUv, withoutUv);
    EXPECT_EQ(textOf(read.hmacSecretWithUv), std::string(32, '\xfb'));
    EXPECT_EQ(textOf(read.hmacSecretWithoutUv), std::string(32, '\xff'));

    passkey.hmacSecretWithoutUv.reset();
    const auto [onlyOne, missing] = passkey.hmacSecretsText();
    EXPECT_TRUE(onlyOne.empty() && missing.empty()) << "one secret alone is not written";
}

TEST(PassKeyTest, MovedFromPasskeyIsEmpty) {
    auto source = PassKey::create("example.com", "Example", "u", "Ann");
    source->generateHmacSecrets();
    source->associatedDomains = {"x"};
    const auto der = source->keyPair->toDer();
    PassKey target(std::move(*source));
    EXPECT_EQ(target.keyPair->toDer(), der);
    EXPECT_EQ(target.relyingPartyId, "example.com");
    EXPECT_FALSE(source->keyPair || source->credentialId || source->hmacSecretWithUv ||
                 source->hmacSecretWithoutUv);
    EXPECT_TRUE(source->relyingPartyId.empty() && source->type.empty() && source->associatedDomains.empty());
    PassKey assigned;
    assigned = std::move(target);
    EXPECT_EQ(assigned.keyPair->toDer(), der);
    EXPECT_FALSE(target.keyPair);
    source.reset(); // frees nothing twice
}

TEST(PasskeyFieldTest, DefaultRecord) {
    const PasskeyField record;
    EXPECT_EQ(record.label, "Passkey");
    EXPECT_TRUE(record.uuid.empty() && record.item_uuid.empty() && record.created_platform.empty());
    EXPECT_EQ(record.created_at + record.updated_at + record.last_used_time, 0);
    EXPECT_FALSE(record.deleted);
    EXPECT_FALSE(record.passkey);
    EXPECT_THROW(record.toJson(), std::bad_optional_access);
}

TEST(PasskeyFieldTest, JsonRoundTripInTheSameRun) {
    PasskeyField record;
    record.uuid = "pk-1";
    record.item_uuid = "item-in-json";
    record.label = "Work";
    record.created_platform = "linux";
    record.created_device = "desk";
    record.created_app_version = "1.2";
    record.last_used_device = "laptop";
    record.last_used_time = 11;
    record.created_at = 12;
    record.updated_at = 13;
    record.deleted = true;
    record.extra1 = "e1";
    record.extra2 = "e2";
    record.extra3 = "e3";
    auto key = PassKey::create("example.com", "Example", "user-7", "Ann");
    key->signCounter = 5;
    key->associatedDomains = {"a.example"};
    key->generateHmacSecrets();
    record.passkey = std::move(*key);

    const nlohmann::json json = record.toJson();
    EXPECT_TRUE(json.at("deleted").is_boolean());
    const std::string privateKey = json.at("private_key").get<std::string>();
    EXPECT_EQ(privateKey.find("PRIVATE"), std::string::npos) << "enciphered, never PEM in the JSON";
    EXPECT_FALSE(json.contains("hmac_secret_with_uv"));

    auto read = PasskeyField::fromJson(json, "item-argument", true);
    ASSERT_TRUE(read && read->passkey);
    EXPECT_EQ(read->item_uuid, "item-argument") << "the object's item_uuid is not read";
    EXPECT_EQ(read->uuid, "pk-1");
    EXPECT_EQ(read->label, "Work");
    EXPECT_EQ(read->created_platform + read->created_device + read->created_app_version +
                  read->last_used_device,
              "linuxdesk1.2laptop");
    EXPECT_EQ(read->last_used_time, 11);
    EXPECT_EQ(read->created_at, 12);
    EXPECT_EQ(read->updated_at, 13);
    EXPECT_TRUE(read->deleted);
    EXPECT_EQ(read->extra1 + read->extra2 + read->extra3, "e1e2e3");
    const PassKey& back = *read->passkey;
    EXPECT_EQ(back.credentialIdText(), record.passkey->credentialIdText());
    EXPECT_EQ(back.keyPair->toDer(), record.passkey->keyPair->toDer());
    EXPECT_EQ(back.relyingPartyId + back.relyingPartyName + back.userHandle + back.userDisplayName,
              "example.comExampleuser-7Ann");
    EXPECT_EQ(back.signCounter, 5);
    EXPECT_EQ(back.keyAlgorithm, -7);
    EXPECT_EQ(back.type, "public-key");
    EXPECT_EQ(back.associatedDomains, (std::vector<std::string>{"'a.example'"}));
    EXPECT_FALSE(back.hmacSecretWithUv) << "PRF secrets do not travel in the JSON";

    // Callers that hold the PEM text itself.
    nlohmann::json plain = json;
    plain["private_key"] = std::string(record.passkey->keyPair->toString(KeyFormat::PEM).c_str());
    plain["deleted"] = 0;
    auto fromPem = PasskeyField::fromJson(plain, "i", false);
    EXPECT_EQ(fromPem->passkey->keyPair->toDer(), record.passkey->keyPair->toDer());
    EXPECT_FALSE(fromPem->deleted);
}

TEST(PasskeyFieldTest, BadJsonIsRefusedWhole) {
    PasskeyField record;
    record.passkey = std::move(*PassKey::create("example.com", "", "u", ""));
    const nlohmann::json good = record.toJson();
    for (const char* key : {"uuid", "counter", "created_at", "extra3", "private_key"}) {
        nlohmann::json missing = good;
        missing.erase(key);
        EXPECT_THROW(PasskeyField::fromJson(missing, "i", true), nlohmann::json::exception) << key;
        nlohmann::json mistyped = good;
        mistyped[key] = nlohmann::json::array();
        EXPECT_THROW(PasskeyField::fromJson(mistyped, "i", true), nlohmann::json::exception) << key;
    }
    nlohmann::json notPem = good;
    notPem["private_key"] = "plain text";
    EXPECT_THROW(PasskeyField::fromJson(notPem, "i", false), std::runtime_error);
}
