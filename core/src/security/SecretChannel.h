#pragma once

#include <cstddef>

namespace Ovelin {

struct EcdheContext;

// P-256 key agreement with a peer component, then AES-256-GCM messages from
// that peer under key material taken from SHA-512 of the shared secret:
// bytes 0-31 key, 32-43 IV, 44-63 additional data.
class SecretChannel {
public:
    SecretChannel();
    virtual ~SecretChannel();
    SecretChannel(const SecretChannel&) = delete;
    SecretChannel& operator=(const SecretChannel&) = delete;

    // Own public key as PEM text, owned by the channel; null on failure.
    const char* publicKey(std::size_t* length);
    bool derive(const char* peerPem, std::size_t length);
    // `out` has room for length - 16 bytes; its contents are meaningful only on true.
    bool decrypt(const unsigned char* message, std::size_t length, unsigned char* out);

protected:
    // 64 bytes and a zero in a secure block; null until derive succeeds.
    // Reachable by subclasses so a test peer can check both sides agree.
    unsigned char* m_derived = nullptr;

private:
    EcdheContext* m_context = nullptr;
};

} // namespace Ovelin
