#pragma once

#include <cstdint>
#include <string>

namespace Ovelin {

// Stored and compared as integers.
enum class VaultKind : int { LocalPrimary = 0, TeamPrimary = 1, LocalSecondary = 2, TeamSecondary = 3 };

// The numbers travel in command replies.
enum class VaultOpenResult : int {
    OpenFailed = 0,
    OlderVersion = 1,
    NewerVersion = 2,
    Opened = 3,
    NotAVault = 4,
    FileMissing = 5,
};

struct VaultCreatorInfo {
    std::string email;
    std::string name;
    std::string teamSlug;
    std::string teamUserId;
};

struct VaultParams {
    VaultParams() = default;
    VaultParams(std::string vaultUuid, std::string team)
        : uuid(std::move(vaultUuid)), teamId(std::move(team)) {}

    std::string uuid;
    std::string teamId;
    std::string fileName;
    std::string folder; // ends with a path separator
    std::string name;
    std::string icon;
    std::string keyFilePath;
    std::string hint;
    std::string sourceUuid;
    bool savePasswordAsItem = false;
    bool readOnly = false;
    VaultCreatorInfo creatorInfo;
    std::int32_t viaHubSharing = 0;
};

// What saveVaultPasswordAsItem did with the item that keeps another vault's
// password.
struct VaultPasswordItemResult {
    bool skipped = false; // no item existed and only an update was asked for
    bool updated = false;
    bool added = false;
};

namespace VaultIds {
inline constexpr const char* kLocalTeam = "local";
inline constexpr const char* kLocalPrimary = "primary";
inline constexpr const char* kTeamPrimary = "team-primary";
inline constexpr const char* kSync = "sync";
inline constexpr const char* kDefaultFileName = "vault";
inline constexpr std::int32_t kCurrentKdfIterations = 320000;
inline constexpr std::int32_t kCurrentVersion = 6;
} // namespace VaultIds

} // namespace Ovelin
