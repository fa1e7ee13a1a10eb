#include "security/Crypto.h"
#include "security/EcdheContext.h"
#include "security/MemoryCipher.h"
#include "security/RsaKeys.h"
#include "security/SecretChannel.h"
#include "security/SecureShare.h"

#include "foundation/Logger.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/sha.h>

#include <cstring>
#include <vector>

using namespace Ovelin;
using SecureMemory::ByteArray;

namespace {

TEST(MemoryCipher, RoundTripsWithinOneRunOnly) {
    MemoryCipher cipher;
    struct Case {
        std::string text;
        std::size_t digits;
    } cases[] = {{"", 32}, {"0123456789abcdef", 64}, {"short", 32}, {std::string(100, 'q'), 224}};
    for (const Case& c : cases) {
        secure_string text(c.text.begin(), c.text.end());
        const std::string hex = cipher.encrypt(text);
        EXPECT_EQ(c.digits, hex.size()) << c.text;
        EXPECT_EQ(std::string::npos, hex.find_first_not_of("0123456789abcdef"));
        EXPECT_EQ(hex, cipher.encrypt(text)) << "same text, same cipher text";
        EXPECT_EQ(c.text, cipher.decryptToSecureString(hex)->c_str());
    }
    EXPECT_EQ("ab", *cipher.decryptToSecureString(cipher.encrypt(secure_string("ab\0cd", 5))));
    EXPECT_EQ("kept",
              *cipher.decryptToSecureString(cipher.encryptSecure(SecureMemory::makeSecureString("kept"))));

    MemoryCipher otherRun;
    const std::string mine = cipher.encrypt(secure_string("secret"));
    EXPECT_NE(mine, otherRun.encrypt(secure_string("secret")));
    EXPECT_NE("secret", *otherRun.decryptToSecureString(mine));
    EXPECT_TRUE(cipher.decryptToSecureString("")->empty());
    EXPECT_NO_THROW(cipher.decryptToSecureString("zz-not-hex"));
}

// The peer component's side of the channel: its own key pair, the shared
// secret hashed into key, IV and additional data, and one sealed message.
struct Peer {
    Peer() : context(EcdheContext::create(NID_X9_62_prime256v1)) {}
    ~Peer() { EcdheContext::destroy(context); }

    std::vector<unsigned char> seal(const char* channelPem, std::size_t length, const std::string& plain) {
        std::size_t secretLength = 0;
        const unsigned char* secret = EcdheContext::deriveSecret(context, channelPem, length, &secretLength);
        unsigned char derived[64];
        SHA512(secret, secretLength, derived);
        std::vector<unsigned char> out(plain.size() + 16);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, derived, derived + 32);
        EVP_EncryptUpdate(ctx, nullptr, &n, derived + 44, 20);
        EVP_EncryptUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size()));
        EVP_EncryptFinal_ex(ctx, out.data() + n, &n);
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size());
        EVP_CIPHER_CTX_free(ctx);
        return out;
    }

    EcdheContext* context;
};

TEST(SecretChannel, AgreesWithPeerAndOpensOnlyAuthenticMessages) {
    SecretChannel channel;
    unsigned char out[64] = {};
    EXPECT_FALSE(channel.decrypt(out, 20, out)) << "nothing derived yet";

    Peer peer;
    std::size_t peerLength = 0;
    const char* peerPem = EcdheContext::generateKey(peer.context, &peerLength);
    ASSERT_TRUE(peerPem);
    EXPECT_EQ(0, std::strncmp(peerPem, "-----BEGIN PUBLIC KEY-----", 26));
    std::size_t length = 0;
    const char* mine = channel.publicKey(&length);
    ASSERT_TRUE(mine);
    ASSERT_TRUE(channel.derive(peerPem, peerLength));

    auto sealed = peer.seal(mine, length, "quick unlock key");
    std::vector<unsigned char> plain(sealed.size() - 16);
    ASSERT_TRUE(channel.decrypt(sealed.data(), sealed.size(), plain.data()));
    EXPECT_EQ("quick unlock key", std::string(plain.begin(), plain.end()));

    sealed.back() ^= 1;
    EXPECT_FALSE(channel.decrypt(sealed.data(), sealed.size(), plain.data()));
    EXPECT_FALSE(channel.decrypt(sealed.data(), 15, plain.data()));
    auto tagOnly = peer.seal(mine, length, "");
    EXPECT_TRUE(channel.decrypt(tagOnly.data(), tagOnly.size(), nullptr));

    EXPECT_FALSE(channel.derive("not a key", 9));
}

// Sees the derived bytes so two channels can be compared.
struct InspectableChannel : SecretChannel {
    std::string derivedBytes() const {
        return m_derived ? std::string(reinterpret_cast<const char*>(m_derived), 64) : std::string();
    }
};

TEST(SecretChannel, TwoChannelsExchangingKeysDeriveTheSameBytes) {
    InspectableChannel a;
    InspectableChannel b;
    std::size_t aLength = 0;
    std::size_t bLength = 0;
    const char* aPem = a.publicKey(&aLength);
    const char* bPem = b.publicKey(&bLength);
    ASSERT_TRUE(aPem && bPem);
    ASSERT_TRUE(a.derive(bPem, bLength));
    ASSERT_TRUE(b.derive(aPem, aLength));
    EXPECT_EQ(64u, a.derivedBytes().size());
    EXPECT_EQ(a.derivedBytes(), b.derivedBytes());

    InspectableChannel c;
    std::size_t cLength = 0;
    ASSERT_TRUE(c.publicKey(&cLength));
    ASSERT_TRUE(c.derive(aPem, aLength));
    EXPECT_NE(a.derivedBytes(), c.derivedBytes()) << "a third party agrees on a different key";
}

TEST(SecureShare, DerivesUuidAndKeyFromTheSecretAlone) {
    const unsigned char derived[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                       0x88, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    EXPECT_EQ("03020100-0504-4706-8809-0a0b0c0d0e0f", SecureShare::formatUuid(derived));

    const SecureSharePayload payload = SecureShareWorker::encryptData("recovery payload");
    EXPECT_EQ(36u, payload.uuid.size());
    EXPECT_EQ('4', payload.uuid[14]);
    EXPECT_NE(std::string::npos, std::string("89ab").find(payload.uuid[19]));
    EXPECT_EQ(43u, payload.secretText.size());
    ASSERT_FALSE(payload.sealedText.empty());

    SecureShare share;
    ASSERT_EQ(0, share.init(SecureMemory::makeSecureString(payload.secretText.c_str())));
    EXPECT_EQ(payload.uuid, share.uuid());
    EXPECT_EQ("recovery payload", SecureShareWorker::decryptData(payload.sealedText.c_str(), share));

    SecureShare padded;
    ASSERT_EQ(0, padded.init(SecureMemory::makeSecureString(
                     (std::string(payload.secretText.c_str()) + "=").c_str())));
    EXPECT_EQ(share.uuid(), padded.uuid());
    EXPECT_EQ(*share.secretText(), *padded.secretText());

    SecureShare shortSecret;
    EXPECT_EQ(-1, shortSecret.init(SecureMemory::makeSecureString(std::string(42, 'A').c_str())));
    EXPECT_EQ(nullptr, shortSecret.decrypt(payload.sealedText.c_str()));
    EXPECT_EQ(nullptr, shortSecret.secretText());

    SecureShare stranger;
    ASSERT_EQ(0, stranger.init(nullptr));
    EXPECT_TRUE(SecureShareWorker::decryptData(payload.sealedText.c_str(), stranger).empty());
    EXPECT_EQ(nullptr, share.decrypt("")) << "empty text is undecodable, not a crash";
    EXPECT_EQ(nullptr, share.decrypt("%%%%"));
}

TEST(RsaKeys, GeneratesWrapsAndUnwraps) {
    const RsaKeyPair pair = RsaKeys::generateKeyPair();
    ASSERT_TRUE(pair.privateKey && pair.publicKey);
    EXPECT_EQ(0, pair.publicKey->toString().find("-----BEGIN PUBLIC KEY-----"));
    EXPECT_EQ(0, pair.privateKey->toString().find("-----BEGIN PRIVATE KEY-----"));

    auto key = Crypto::randomBytes(32);
    const std::string sealed = RsaKeys::encryptToBase64(pair.publicKey->toString(), key.get());
    EXPECT_EQ(512u, sealed.size());
    auto opened = RsaKeys::decryptFromBase64(pair.privateKey->toString(), sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(key->toString(), opened->toString());

    const RsaKeyPair other = RsaKeys::generateKeyPair();
    EXPECT_EQ(nullptr, RsaKeys::decryptFromBase64(other.privateKey->toString(), sealed));
    EXPECT_EQ(nullptr, RsaKeys::decryptFromBase64(pair.privateKey->toString(), "not base64!"));
    EXPECT_EQ(nullptr, RsaKeys::decryptFromBase64(pair.privateKey->toString(), ""));
    auto notPem = ByteArray::fromString("-----BEGIN NOTHING-----");
    EXPECT_EQ(nullptr, RsaKeys::encrypt(notPem.get(), key.get()));

    ByteArray limit(nullptr, 342, false);
    ByteArray tooLong(nullptr, 343, false);
    EXPECT_EQ(384, RsaKeys::encrypt(pair.publicKey.get(), &limit)->length);
    EXPECT_EQ(nullptr, RsaKeys::encrypt(pair.publicKey.get(), &tooLong));
}

} // namespace
