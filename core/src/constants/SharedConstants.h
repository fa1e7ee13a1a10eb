#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>

namespace Ovelin {

// Origins of Firefox extensions begin with this, byte for byte.
inline constexpr std::string_view firefoxExtensionOriginPrefix = "moz-extension://";
bool isFirefoxExtensionOrigin(std::string_view origin);

// Addresses that never count as plain-HTTP websites (whole-text match).
extern const std::unordered_set<std::string> localHttpAddresses;

// Identifiers of the items the program ships (sample items and the help item).
extern const std::unordered_set<std::string> sampleItemUuids;

// Days until the master-password reminder of each stage is due; only stages 0
// to 3 exist, and at() throws std::out_of_range for any other.
extern const std::map<std::int32_t, std::int32_t> reminderStageDays;

// The HTTP authentication methods the WebDAV client tries, in probing order
// (Digest, Bearer, Basic, any), as the decimal texts of the transfer library's masks.
inline constexpr std::array<std::string_view, 4> webdavAuthTypeTexts{"2", "64", "1", "-17"};
// Position to text; any position other than 1 to 3 gives Digest ("2").
std::string webdavAuthTypeToText(int position);
// Text to position; an unknown text gives 3 (any method).
int webdavAuthTypeFromText(std::string_view text);

// Identity signature of the databases of the older vault formats.
inline constexpr std::string_view legacyDatabaseSignature = "TarnvexDb";

} // namespace Ovelin
