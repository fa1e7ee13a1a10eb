#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ovelin {

class Core;
class Vault;

// The password audit as the item commands see it: the item sets of the audit
// views, the weak passwords with their strengths, the days until an item's
// password expires and the rule verdicts of an item about to be stored.
class AuditServices {
public:
    AuditServices() = delete;

    // The uuids of one audit view of a vault (see ItemCommandHooks::auditItemUuids).
    static std::vector<std::string> viewItemUuids(Vault& vault, const std::string& view);
    // The views answered from the vault's own password fields; the website-
    // security views ("breached", "twoFA", passkey support) are not among them.
    static bool answersView(const std::string& view);
    // The website-security views, from the downloaded website data; empty
    // while that data is not loaded.
    static std::vector<std::string> websiteViewItemUuids(Vault& vault, const std::string& view);
    // Days until the item's first password expires under its team's rules; -1 for none.
    static std::int32_t expiringInDays(Vault& vault, const std::string& itemUuid);
};

// Puts the audit functions into the item commands' hook table; the functions
// other owners installed stay as they are.
void installAuditServices(Core& core);

} // namespace Ovelin
