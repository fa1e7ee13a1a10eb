#pragma once

#include "platform/preferences/IntegerPreference.h"

#include <cstdint>
#include <string_view>

namespace Ovelin {

// The organisation and application under which the per-user settings are kept.
// Every process that shares the settings (the desktop program and the browsers'
// native-messaging host) must name the same pair, so they live here only.
inline constexpr std::string_view kPreferencesOrganisation = "Marlo Software Systems Pvt Ltd";
inline constexpr std::string_view kPreferencesApplication = "Ovelin";

// Where the desktop program records the port its browser-extension server listens on.
inline constexpr std::string_view kBrowserExtensionPortKey = "Browser/browserExtensionPort";

// The per-user preferences store: small named values that outlive the process
// and that other programs of the same user can read. Keys are paths of groups
// separated by '/', such as "Browser/browserExtensionPort".
class IPreferencesStore {
public:
    virtual ~IPreferencesStore() = default;

    // Reads a value anew from the store; nothing is cached between calls.
    virtual IntegerPreference readInteger(std::string_view key) const = 0;

    // Stores the value and makes it durable at once, so that another process
    // reading the store right afterwards sees it. Returns false when the store
    // could not be written.
    [[nodiscard]] virtual bool writeInteger(std::string_view key, std::int64_t value) = 0;
};

} // namespace Ovelin
