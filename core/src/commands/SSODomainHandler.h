#pragma once

#include <set>
#include <string>

namespace Ovelin {

// Keeps the password hashes of the items that sign in to the organisation's
// single-sign-on domains (table sso_domain_passwords of the secure settings),
// so that another item reusing such a password can be found. Holds nothing
// between calls; a missing or closed vault makes a call answer false or an
// empty set.
class SSODomainHandler {
public:
    enum ItemChange { Added = 0, Changed = 1, Deleted = 2 };

    // Rebuilds the table from every open vault (run at every unlock). Only
    // items whose username or e-mail is the account's e-mail are kept.
    void refreshAll();
    // The item commands report each added, changed or deleted item here.
    void onItemChanged(int change, const std::string& itemUuid, const std::string& vaultUuid,
                       const std::string& teamId);
    // Writes the item's row when one of its addresses lies on an SSO domain
    // and it has passwords; true when a row was written.
    bool addOrUpdateItemIfRequired(const std::string& itemUuid, const std::string& vaultUuid,
                                   const std::string& teamId);
    // Another SSO item shares one of this item's password hashes.
    bool isItemIdenticalToSSOItem(const std::string& itemUuid, const std::string& vaultUuid,
                                  const std::string& teamId);
    // Items of the vault, not themselves SSO items, that reuse an SSO password.
    std::set<std::string> getItemsReusingSSOPasswords(const std::string& vaultUuid,
                                                      const std::string& teamId);
    bool removeItem(const std::string& itemUuid);
};

} // namespace Ovelin
