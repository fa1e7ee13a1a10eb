#include "hub/MetaUpdateTracker.h"

#include "commands/Core.h"
#include "foundation/LogMessage.h"
#include "foundation/Logger.h"
#include "hub/HubSharingServices.h"
#include "security/AccountStatus.h"
#include "security/SecureSettings.h"
#include "vault/Vault.h"

#include <set>
#include <vector>

namespace Ovelin {

namespace {

using json = nlohmann::json;

void debugLine(const char* context, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(text);
}

std::vector<std::shared_ptr<Vault>> openVaultsOf(const std::string& teamId) {
    std::vector<std::shared_ptr<Vault>> open;
    for (auto& vault : Core::instance().teamManager().getVaults("all", teamId))
        if (vault && vault->isOpen())
            open.push_back(std::move(vault));
    return open;
}

std::string textOf(const json& object, const char* key) {
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

const TeamMemberRecord* lookUp(const TeamMemberTable& table, const std::string& key) {
    if (key.empty())
        return nullptr;
    const auto found = table.find(key);
    return found == table.end() ? nullptr : &found->second;
}

std::string firstBusinessTeam() {
    try {
        return HubSharingServices::firstBusinessTeamId();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

MetaUpdateTracker::~MetaUpdateTracker() {
    TaskRegistry::instance().removeTasksOfWorker(this);
    {
        std::lock_guard lock(m_timerMutex);
        if (!m_timerKey.empty())
            TimerRegistry::instance().cancel(m_timerKey);
        m_timerKey.clear();
    }
    stopTasks();
}

MetaUpdateTracker& MetaUpdateTracker::instance() {
    return Core::instance().hubSharing().metaUpdateTracker();
}

void MetaUpdateTracker::scheduleTracking(std::int32_t seconds) {
    std::lock_guard lock(m_timerMutex);
    if (!m_timerKey.empty())
        TimerRegistry::instance().cancel(m_timerKey);
    m_timerKey = TimerRegistry::instance().schedule(&MetaUpdateTracker::onTrackingTimer, this, seconds, "{}");
}

void MetaUpdateTracker::onTrackingTimer(const std::string& /*data*/) {
    fillOwnTeamUserIds();
    if (SecureSettings::instance().getIntValueForKey(kRefreshFlag, 0, "primary", "local") != 0)
        runAsync(&MetaUpdateTracker::trackUserEmails,
                 [this](const std::string& result) { handleTrackResult(result); });
}

void MetaUpdateTracker::fillOwnTeamUserIds() {
    if (!AccountStatus::isOrganizationTeam())
        return;
    const std::string team = firstBusinessTeam();
    if (team.empty())
        return;
    const std::string ownId = AccountStatus::teamUserId();
    const auto mine = [&team](const std::string& email, const std::string& tuid) {
        return tuid.empty() && AccountStatus::isKnownEmail(email, team);
    };
    for (const auto& vault : openVaultsOf(team)) {
        VaultCreatorInfo creator = vault->getCreatorInfo();
        if (mine(creator.email, creator.teamUserId)) {
            creator.teamUserId = ownId;
            vault->setCreatorInfo(creator);
        }
        if (mine(vault->getLastModifiedByUser(), vault->getLmbTuid()))
            vault->setLastModifiedBy(vault->getLastModifiedByUser(), ownId);
        if (mine(vault->getLastPasswordChangedBy(), vault->getLpcbTuid()))
            vault->setLastPasswordChangedBy(vault->getLastPasswordChangedBy(), ownId);
    }
}

std::string MetaUpdateTracker::trackUserEmails() {
    json result = json::object();
    if (!AccountStatus::isOrganizationTeam()) {
        result["success"] = false;
        return result.dump();
    }
    const std::string team = firstBusinessTeam();
    if (team.empty()) {
        debugLine("Ovelin::MetaUpdateTracker::trackUserEmails", "The first business team is not present.");
        result["success"] = false;
        return result.dump();
    }
    std::set<std::string> ids;
    for (const auto& vault : openVaultsOf(team)) {
        if (vault->getTeamId() == "local")
            continue;
        for (const std::string& id :
             {vault->getCreatorInfo().teamUserId, vault->getLmbTuid(), vault->getLpcbTuid()})
            if (!id.empty())
                ids.insert(id);
    }
    if (ids.empty()) {
        result["success"] = true;
        return result.dump();
    }
    try {
        const auto fetch = HubSharingServices::hooks().fetchMemberEmails;
        if (!fetch)
            throw std::runtime_error("Account server client is not set up.");
        result = fetch(std::vector<std::string>(ids.begin(), ids.end()));
    } catch (const std::exception& e) {
        debugLine("Ovelin::MetaUpdateTracker::trackUserEmails",
                  std::string("Exception occurred: ") + e.what());
        result = {{"success", false}};
    }
    return result.dump();
}

void MetaUpdateTracker::handleTrackResult(const std::string& result) {
    const json parsed = json::parse(result, nullptr, false);
    const bool success = parsed.is_object() && parsed.value("success", json(false)).is_boolean() &&
                         parsed.value("success", false);
    if (success)
        processResult(result);
    else
        scheduleTracking(kRetrySeconds);
}

json MetaUpdateTracker::processResult(const std::string& resultText) {
    const json failed = {{"success", false}};
    const json result = json::parse(resultText, nullptr, false);
    if (!result.is_object() || !result.value("success", json(false)).is_boolean() ||
        !result.value("success", false))
        return failed;
    if (!SecureSettings::instance().isOpen())
        return failed;
    const std::string team = firstBusinessTeam();
    if (team.empty()) {
        debugLine("Ovelin::MetaUpdateTracker::processResult", "The first business team is not present.");
        return failed;
    }
    const auto vaults = openVaultsOf(team);
    TeamMemberTable byId;
    for (const json& member : result.value("members_found", json::array())) {
        TeamMemberRecord record{"", textOf(member, "email"), textOf(member, "name"),
                                textOf(member, "teamuser_id")};
        byId[record.teamUserId] = record;
    }
    std::unordered_map<std::string, std::string> oldEmails;
    for (const auto& vault : vaults) {
        if (vault->getTeamId() == "local")
            continue;
        const VaultCreatorInfo creator = vault->getCreatorInfo();
        const std::pair<std::string, std::string> entries[] = {
            {creator.teamUserId, creator.email},
            {vault->getLmbTuid(), vault->getLastModifiedByUser()},
            {vault->getLpcbTuid(), vault->getLastPasswordChangedBy()}};
        for (const auto& [tuid, email] : entries)
            if (!tuid.empty())
                oldEmails[tuid] = email;
    }
    TeamMemberTable byEmail;
    for (auto& [id, record] : byId) {
        const auto old = oldEmails.find(id);
        if (old != oldEmails.end())
            record.oldEmail = old->second;
        if (!record.oldEmail.empty())
            byEmail.emplace(record.oldEmail, record);
    }
    json changed = json::object();
    const auto metaHook = HubSharingServices::hooks().vaultMetaWithTeamInfo;
    for (const auto& vault : vaults) {
        const bool creator = updateCreator(*vault, byId, true) || updateCreator(*vault, byEmail, false);
        const bool changer = updateLastPasswordChangedBy(*vault, byId, true) ||
                             updateLastPasswordChangedBy(*vault, byEmail, false);
        const bool modifier =
            updateLastModifiedBy(*vault, byId, true) || updateLastModifiedBy(*vault, byEmail, false);
        if (creator || changer || modifier) {
            json& list = changed[vault->getTeamId()];
            if (!list.is_array())
                list = json::array();
            list.push_back(metaHook ? metaHook(vault->getUuid(), vault->getTeamId()) : vault->metaJson());
        }
    }
    SecureSettings::instance().removeValueForKey(kRefreshFlag, "primary", "local");
    return {{"vaults", changed}, {"success", true}};
}

json MetaUpdateTracker::fetchLatestVaultMetas() {
    fillOwnTeamUserIds();
    return processResult(trackUserEmails());
}

bool MetaUpdateTracker::updateCreator(Vault& vault, const TeamMemberTable& table, bool byId) {
    VaultCreatorInfo creator = vault.getCreatorInfo();
    const TeamMemberRecord* member = lookUp(table, byId ? creator.teamUserId : creator.email);
    if (!member)
        return false;
    const bool emailDiffers = !member->newEmail.empty() && member->newEmail != creator.email;
    const bool nameDiffers = !member->newName.empty() && member->newName != creator.name;
    if (!emailDiffers && !nameDiffers)
        return false;
    if (!member->newEmail.empty())
        creator.email = member->newEmail;
    if (!member->newName.empty())
        creator.name = member->newName;
    creator.teamUserId = member->teamUserId;
    vault.setCreatorInfo(creator);
    return true;
}

bool MetaUpdateTracker::updateLastModifiedBy(Vault& vault, const TeamMemberTable& table, bool byId) {
    const std::string email = vault.getLastModifiedByUser();
    const TeamMemberRecord* member = lookUp(table, byId ? vault.getLmbTuid() : email);
    if (!member || member->newEmail.empty() || member->newEmail == email)
        return false;
    vault.setLastModifiedBy(member->newEmail, member->teamUserId);
    return true;
}

bool MetaUpdateTracker::updateLastPasswordChangedBy(Vault& vault, const TeamMemberTable& table, bool byId) {
    const std::string email = vault.getLastPasswordChangedBy();
    const TeamMemberRecord* member = lookUp(table, byId ? vault.getLpcbTuid() : email);
    if (!member || member->newEmail.empty() || member->newEmail == email)
        return false;
    vault.setLastPasswordChangedBy(member->newEmail, member->teamUserId);
    return true;
}

} // namespace Ovelin
