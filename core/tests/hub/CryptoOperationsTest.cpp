#include "hub/CryptoOperations.h"
#include "foundation/RuntimeError.h"
#include "hub/AuxServices.h"
#include "hub/UserKeys.h"
#include "security/ByteArray.h"
#include "security/RsaKeys.h"
#include "support/HubTestSupport.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Ovelin {
namespace {

using SecureMemory::ByteArray;
using json = nlohmann::json;

class CryptoOperationsTest : public testing::HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        storeTokens(clock + 3600, clock + 86400);
        services.initializeServices();
        crypto = services.cryptoOperations();
        vault = makeTeamPrimaryVault();
    }

    std::string stored(const char* key) {
        const secure_string value = vault->userKeys()->fetchUserKeyValue("hub-1", key);
        return std::string(value.data(), value.size());
    }

    static std::int32_t codeOf(const std::function<void()>& call, std::string* message = nullptr) {
        try {
            call();
        } catch (const RuntimeError& e) {
            if (message)
                *message = e.getMessage();
            return e.getErrorCode();
        }
        ADD_FAILURE() << "expected a RuntimeError";
        return 0;
    }

    // The wrap key of a bundle, sealed for someone else.
    static std::string sealFor(const UserKeyPair& pair, const ByteArray* bytes) {
        const ByteArray pem(pair.publicKey.data(), static_cast<std::int32_t>(pair.publicKey.size()));
        const auto sealed = RsaKeys::encrypt(&pem, bytes);
        return ByteArray::toBase64(sealed.get());
    }

    std::shared_ptr<CryptoOperations> crypto;
    std::shared_ptr<Vault> vault;
};

TEST_F(CryptoOperationsTest, RegistrationStoresAWholeNewPairOnlyAfterTheHubAccepted) {
    // Half a pair is no pair: a new one is made and replaces the old row.
    ASSERT_TRUE(vault->userKeys()->addUserKeyValue("hub-1", "private_key", "OLD PRIVATE"));
    EXPECT_TRUE(crypto->getUserKeyPair(vault).empty());

    hub.answer(json{{"error", true}, {"code", "server_error"}});
    const json refused = crypto->registerUserKeys(vault, 42);
    EXPECT_EQ(refused["error_code"], -1595);
    EXPECT_EQ(stored("private_key"), "OLD PRIVATE") << "a refused registration stores nothing";
    EXPECT_EQ(stored("public_key"), "");

    hub.answer(json{{"status", "ok"}});
    EXPECT_EQ(crypto->registerUserKeys(vault, 42)["success"], true);
    const json body = hub.lastBody();
    EXPECT_EQ(stored("public_key"), body["public_key"].get<std::string>());
    EXPECT_NE(stored("private_key"), "OLD PRIVATE");
    EXPECT_EQ(stored("private_key").rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    EXPECT_EQ(body["public_key_hash"],
              CryptoOperations::publicKeyHash(secure_string(stored("public_key").c_str())));
    EXPECT_FALSE(crypto->getUserKeyPair(vault).empty());
}

TEST_F(CryptoOperationsTest, GroupKeysAreWrappedForTheUserAndRewrappedForMembers) {
    const UserKeyPair user = CryptoOperations::generateKeyPair();
    ASSERT_TRUE(crypto->storeUserKeyPair(vault, user.privateKey, user.publicKey));
    const GroupKeyBundle bundle = crypto->generateAndStoreUserKeys(vault);

    const auto groupPem = ByteArray::fromBase64(bundle.publicKey);
    const std::string groupPublic = groupPem->toString();
    EXPECT_EQ(groupPublic.rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
    EXPECT_EQ(bundle.publicKeyHash, CryptoOperations::publicKeyHash(secure_string(groupPublic.c_str())));

    // The user opens the wrap key and with it the group's private key.
    const WrapKey wrapKey = CryptoOperations::decryptWrapKey(user.privateKey, bundle.encryptedWrapKey);
    ASSERT_TRUE(wrapKey.bytes && wrapKey.keyBlob && wrapKey.aadBytes);
    EXPECT_EQ(wrapKey.bytes->length, 64);
    const auto sealedGroupKey = ByteArray::fromBase64(bundle.encryptedPrivateKey);
    const auto groupPrivate = CryptoOperations::wrapDecrypt(wrapKey, sealedGroupKey.get());
    ASSERT_TRUE(groupPrivate);
    EXPECT_EQ(groupPrivate->toString().rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);

    // A member gets the same wrap key under their own public key.
    const UserKeyPair member = CryptoOperations::generateKeyPair();
    const std::string forMember = crypto->rewrapWrapKey(
        vault, std::string(member.publicKey.data(), member.publicKey.size()), bundle.encryptedWrapKey);
    const WrapKey memberKey = CryptoOperations::decryptWrapKey(member.privateKey, forMember);
    EXPECT_EQ(memberKey.bytes->toString(), wrapKey.bytes->toString());

    // Keys sealed for someone else open for nobody here.
    std::string message;
    EXPECT_EQ(codeOf([&] { CryptoOperations::decryptWrapKey(user.privateKey, forMember); }, &message), -1593);
    EXPECT_EQ(message, "selfPrivateKeyString decryption failed2.");
    EXPECT_EQ(codeOf([&] { crypto->rewrapWrapKey(vault, groupPublic, forMember); }, &message), -1593);
    EXPECT_EQ(message, "selfPrivateKeyString decryption failed1.");
}

TEST_F(CryptoOperationsTest, MissingOrClosedKeyStoresAreReported) {
    std::string message;
    EXPECT_EQ(codeOf([&] { crypto->generateAndStoreUserKeys(vault); }, &message), -1592);
    EXPECT_EQ(message, "User public key/value not found in database.");
    EXPECT_EQ(codeOf([&] { crypto->rewrapWrapKey(vault, "pem", "c2VhbGVk"); }, &message), -1592);
    EXPECT_EQ(message, "User key/value not found in database.");
    EXPECT_EQ(codeOf([&] { crypto->rewrapWrapKey(nullptr, "pem", "c2VhbGVk"); }, &message), -971);
    EXPECT_EQ(message, "User keys cannot be fetched. DB closed.");
}

TEST_F(CryptoOperationsTest, KeyFetchRefusalsNameTheirFirstReason) {
    struct Case {
        json fetched;
        json expected;
    };
    const std::vector<Case> cases = {
        {{{"invalid_emails", {"i@x"}}, {"emails_without_key", {"w@x"}}},
         {{"invalid_emails", {"w@x"}}, {"error_code", -1596}, {"success", false}}},
        {{{"invalid_emails", {"i@x"}}, {"conflicted_emails", {"c@x"}}},
         {{"invalid_emails", {"c@x"}}, {"error_code", -1588}, {"success", false}}},
        {{{"invalid_emails", {"i@x"}}, {"inactive_emails", {"a@x"}}},
         {{"invalid_emails", {"i@x"}}, {"error_code", -1591}, {"success", false}}},
        {{{"inactive_emails", {"a@x"}}},
         {{"invalid_emails", {"a@x"}}, {"error_code", -1847}, {"success", false}}},
        {{{"emails_with_key", json::array()}}, {{"success", false}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CryptoOperations::keyFetchFailureResult(c.fetched), c.expected) << c.fetched.dump();
}

TEST_F(CryptoOperationsTest, WrappingForEmailsStopsAtTheFirstRefusedAddress) {
    const UserKeyPair user = CryptoOperations::generateKeyPair();
    ASSERT_TRUE(crypto->storeUserKeyPair(vault, user.privateKey, user.publicKey));
    const WrapKey wrapKey = CryptoOperations::generateWrapKey();
    const std::string sealed = sealFor(user, wrapKey.bytes.get());
    const std::string memberPublic(user.publicKey.data(), user.publicKey.size());

    hub.answer(json{{"inactive_emails", {"gone@acme.test"}},
                    {"invalid_emails", json::array()},
                    {"emails_with_key", {{{"email", "a@acme.test"}, {"public_key", memberPublic}}}}});
    EmailKeyWrapResult result =
        crypto->fetchPublicKeysForEmails(vault, {"a@acme.test", "gone@acme.test"}, sealed);
    EXPECT_EQ(result.result, (json{{"inactive_emails", {"gone@acme.test"}}, {"success", false}}));
    EXPECT_TRUE(result.wrappedKeys.empty());
    EXPECT_EQ(hub.lastBody()["emails"], (json{"a@acme.test", "gone@acme.test"}));

    hub.answer(json{{"emails_with_key",
                     {{{"email", "a@acme.test"}, {"public_key", memberPublic}, {"teamuser_id", "u1"}},
                      {{"email", "a@acme.test"}, {"public_key", memberPublic}, {"teamuser_id", "u2"}}}}});
    result = crypto->fetchPublicKeysForEmails(vault, {"a@acme.test"}, sealed);
    EXPECT_EQ(result.result, (json{{"success", true}}));
    ASSERT_EQ(result.wrappedKeys.size(), 1u);
    EXPECT_EQ(result.wrappedKeys.at("a@acme.test").first, "u1") << "the first entry of an address stays";
    const WrapKey opened =
        CryptoOperations::decryptWrapKey(user.privateKey, result.wrappedKeys.at("a@acme.test").second);
    EXPECT_EQ(opened.bytes->toString(), wrapKey.bytes->toString());

    hub.answer(json{{"emails_with_key", {{{"email", "b@acme.test"}, {"public_key", ""}}}}});
    std::string message;
    EXPECT_EQ(codeOf([&] { crypto->fetchPublicKeysForEmails(vault, {"b@acme.test"}, sealed); }, &message),
              -1);
    EXPECT_EQ(message, "Public key is empty for email.");
}

TEST_F(CryptoOperationsTest, UnusedKeyBlobBytesInfluenceNothing) {
    WrapKey key = CryptoOperations::generateWrapKey();
    const char plain[] = "group private key";
    const auto sealed = CryptoOperations::wrapEncrypt(key, plain, sizeof plain);
    ASSERT_TRUE(sealed);
    for (int i = 44; i < 48; ++i)
        key.keyBlob->data[i] ^= 0xFF;
    const auto again = CryptoOperations::wrapEncrypt(key, plain, sizeof plain);
    EXPECT_EQ(again->toString(), sealed->toString());
    const auto opened = CryptoOperations::wrapDecrypt(key, sealed.get());
    ASSERT_TRUE(opened);
    EXPECT_STREQ(reinterpret_cast<const char*>(opened->data), plain);

    key.aadBytes->data[0] ^= 0xFF;
    EXPECT_FALSE(CryptoOperations::wrapDecrypt(key, sealed.get())) << "the associated data is checked";
    EXPECT_FALSE(subBuffer(key.bytes.get(), 60, 5, false)) << "a slice past the end is absent";
}

} // namespace
} // namespace Ovelin
