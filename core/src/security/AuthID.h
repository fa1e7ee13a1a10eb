#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

namespace Ovelin {

// Names one account the core talks to: a cloud account a vault synchronises
// with, the account server (remote ID 17) or an organisation's hub (18). The
// key of the AuthManager's credential map.
struct AuthID {
    AuthID() = default;
    AuthID(int remoteId, std::string account) : account(std::move(account)), remoteId(remoteId) {}
    AuthID(std::string account, int remoteId, std::string url)
        : account(std::move(account)), remoteId(remoteId), url(std::move(url)) {}

    // E-mail, user name or display name; the user id for iCloud, WebDAV and
    // the Wi-Fi sync client; the signed-in e-mail for the account server and hub.
    std::string account;
    std::int32_t remoteId = 0;
    // The server address of accounts that have one; empty otherwise.
    std::string url;

    bool operator<(const AuthID& other) const {
        return std::tie(remoteId, account, url) < std::tie(other.remoteId, other.account, other.url);
    }
    bool operator==(const AuthID& other) const {
        return remoteId == other.remoteId && account == other.account && url == other.url;
    }
    bool operator!=(const AuthID& other) const { return !(*this == other); }

    // FNV-1a of the account text, XOR FNV-1a of the little-endian bytes of
    // (remoteId + 10) shifted left by one bit, XOR FNV-1a of the url.
    std::uint64_t hash() const;
};

struct AuthIDHash {
    std::size_t operator()(const AuthID& id) const { return static_cast<std::size_t>(id.hash()); }
};

// 64-bit FNV-1a over a byte range, continuing from `seed`.
std::uint64_t fnv1a64(const void* data, std::size_t size, std::uint64_t seed = 0xcbf29ce484222325ULL);

// Remote types of the account server and of an organisation's hub.
constexpr int kAccountServerRemoteId = 17;
constexpr int kAuxServerRemoteId = 18;

} // namespace Ovelin

template <>
struct std::hash<Ovelin::AuthID> {
    std::size_t operator()(const Ovelin::AuthID& id) const noexcept { return static_cast<std::size_t>(id.hash()); }
};
