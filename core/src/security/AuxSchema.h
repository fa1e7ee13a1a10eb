#pragma once

#include <string>
#include <vector>

namespace Ovelin {

// CREATE statements of the auxiliary databases. Every statement is idempotent
// so owners run their whole list at every open and existing rows survive.
std::vector<std::string> teamAccountsCreateQueries();
std::vector<std::string> preferencesCreateQueries();
std::vector<std::string> cacheManagerCreateQueries();
std::vector<std::string> eventsLogsCreateQueries();
std::vector<std::string> eventPreferencesCreateQueries();
std::vector<std::string> vaultAutomountQueueCreateQueries();
std::vector<std::string> appAnalyticsCreateQueries();
std::vector<std::string> ssoDomainPasswordsCreateQueries();
std::vector<std::string> twoFADataCreateQueries();
std::vector<std::string> androidAppAssociationCreateQueries();
std::vector<std::string> breachDomainsCreateQueries();
std::vector<std::string> passkeyDataCreateQueries();
std::vector<std::string> browserPairingCreateQueries();
std::vector<std::string> migrationCreateQueries();

// The lists the secure settings store runs at every open, in order.
std::vector<std::string> secureSettingsCreateQueries();

} // namespace Ovelin
