#include "commands/items/ItemProcessor.h"

#include "commands/TeamManager.h"
#include "commands/items/ItemCommandServices.h"
#include "commands/items/ItemCountOptions.h"
#include "commands/items/ItemListOptions.h"
#include "commands/items/ItemStoreQueries.h"
#include "foundation/CommandException.h"
#include "items/ItemManager.h"
#include "utils/StringUtils.h"
#include "vault/FolderManager.h"
#include "vault/TemplatesManager.h"
#include "vault/Vault.h"
#include "vault/VaultSettings.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace Ovelin {

namespace {

const char* const kNoVault = "No vault found for given vaultUUID/teamID";

using Uuids = std::vector<std::string>;

Uuids sorted(Uuids list) {
    std::sort(list.begin(), list.end());
    return list;
}

bool has(const Uuids& sortedList, const std::string& uuid) {
    return std::binary_search(sortedList.begin(), sortedList.end(), uuid);
}

std::int32_t size32(std::size_t size) {
    return static_cast<std::int32_t>(size);
}

// An expired password and an expired card of one item are one expired item.
Uuids expiredUuids(Vault& vault) {
    auto passwords = ItemCommandServices::auditItemUuids(vault, "expired_passwords");
    auto cards = ItemCommandServices::auditItemUuids(vault, "expired_cards");
    Uuids both;
    std::set_union(passwords.begin(), passwords.end(), cards.begin(), cards.end(), std::back_inserter(both));
    both.erase(std::unique(both.begin(), both.end()), both.end());
    return both;
}

std::int32_t auditCount(Vault& vault, const char* view) {
    return size32(ItemCommandServices::auditItemUuids(vault, view).size());
}

// The entries of a JSON value read as a list of texts: the elements of an
// array, the member values of an object, or the value itself.
std::vector<std::string> entryTexts(const nlohmann::json& value) {
    std::vector<std::string> texts;
    if (value.is_null())
        return texts;
    if (value.is_array() || value.is_object()) {
        for (const auto& element : value)
            texts.push_back(element.get<std::string>());
        return texts;
    }
    texts.push_back(value.get<std::string>());
    return texts;
}

std::runtime_error countFailure(const std::string& message) {
    return std::runtime_error(makeErrorResponse(message, 0).dump());
}

std::string uuidParameter(const nlohmann::json& data, const char* missing) {
    if (!data.contains("uuid"))
        throw countFailure(missing);
    if (!data["uuid"].is_string())
        throw countFailure("Unknown error or data malformed.");
    return data["uuid"].get<std::string>();
}

std::string bucketParameter(const nlohmann::json& data, const char* key) {
    if (!data.contains(key) || !data[key].is_string())
        throw countFailure(std::string("-") + key + "- not found in data.");
    return data[key].get<std::string>();
}

} // namespace

std::int32_t ItemProcessor::countIdenticalAcrossVaults(const std::string& /*teamId*/,
                                                       const std::vector<std::shared_ptr<Vault>>& vaults) {
    // Each team keeps the password entries of its vaults in its primary vault;
    // a password counts when its hash occurs more than once among the entries
    // of the selected vaults of that team.
    std::map<std::string, std::vector<std::string>> vaultsByTeam;
    for (const auto& vault : vaults)
        if (vault)
            vaultsByTeam[vault->getTeamId()].push_back(vault->getUuid());
    std::int32_t count = 0;
    for (const auto& [team, uuids] : vaultsByTeam) {
        auto primary = TeamManager::instance().getPrimaryVault(team);
        if (!primary)
            continue;
        const auto groups = ItemCommandServices::identicalEntries(*primary, uuids);
        std::unordered_map<std::string, int> occurrences;
        for (const auto& uuid : uuids) {
            auto it = groups.find(uuid);
            if (it == groups.end())
                continue;
            for (const auto& entry : it->second)
                if (!entry.hash.empty())
                    ++occurrences[entry.hash];
        }
        for (const auto& [hash, times] : occurrences)
            if (times > 1)
                count += times;
    }
    return count;
}

nlohmann::json ItemProcessor::getAllCounts(const nlohmann::json& data) {
    const std::string teamId = data.at("team_id").get<std::string>();
    const std::string vaultUuid = data.at("vault_uuid").get<std::string>();
    const auto vaults = TeamManager::instance().getVaults(vaultUuid, teamId);
    if (vaults.empty())
        return makeErrorResponse(kNoVault, 0);

    const nlohmann::json categories = data.value("categories", nlohmann::json::array());
    const nlohmann::json folders = data.value("folders", nlohmann::json::array());
    const nlohmann::json audit = data.value("audit", nlohmann::json());
    const bool withAudit = !audit.is_null();

    std::int64_t allItems = 0, favorites = 0, trash = 0, archived = 0, totp = 0, passkey = 0,
                 uncategorized = 0, attachment = 0, wearable = 0;
    std::int64_t weak = 0, pwned = 0, expired = 0, excluded = 0, breached = 0, twoFA = 0,
                 passkeySupported = 0;
    std::int64_t identical = countIdenticalAcrossVaults(teamId, vaults);

    for (const auto& vault : vaults) {
        ItemManager* items = vault->itemManager();
        if (!vault->isOpen() || !items)
            continue;
        allItems += items->getActiveItemCount();
        favorites += items->getFavoriteItemCount();
        trash += items->getTrashedItemCount();
        archived += items->getArchivedItemCount();
        totp += items->countTotpItems(false);
        passkey += static_cast<std::int64_t>(ItemStoreQueries::passkeyItemUuids(*vault).size());
        uncategorized += static_cast<std::int64_t>(items->getItemUUIDsForCategory("uncategorized").size());
        attachment += static_cast<std::int64_t>(ItemStoreQueries::attachmentItemUuids(*vault).size());
        if (withAudit) {
            weak += static_cast<std::int64_t>(ItemCommandServices::weakPasswordStrengths(*vault).size());
            pwned += auditCount(*vault, "pwned");
            expired += static_cast<std::int64_t>(expiredUuids(*vault).size());
            excluded += auditCount(*vault, "excluded");
            breached += auditCount(*vault, "breached");
            twoFA += auditCount(*vault, "twoFA");
            passkeySupported += auditCount(*vault, "passkey_supported");
        }
        wearable += items->getWearableItemCount();
    }

    std::int64_t total = 0;
    if (auto master = TeamManager::instance().getMasterPrimaryVault(); master && master->itemManager())
        total = master->itemManager()->getItemCount();

    nlohmann::json categoryCounts = nlohmann::json::object();
    for (const auto& entry : entryTexts(categories)) {
        std::int64_t count = 0;
        for (const auto& piece : StringUtils::split(entry, ','))
            for (const auto& vault : vaults)
                if (vault->isOpen() && vault->itemManager())
                    count += vault->itemManager()->getCategoryItemCount(piece);
        categoryCounts[entry] = count;
    }

    nlohmann::json folderCounts = nlohmann::json::object();
    for (const auto& entry : entryTexts(folders)) {
        std::int64_t count = 0;
        const auto pieces = StringUtils::split(entry, ',');
        for (const auto& vault : vaults) {
            if (!vault->isOpen() || !vault->folderManager())
                continue;
            Uuids inFolders;
            for (const auto& piece : pieces) {
                auto part = vault->folderManager()->getChildItemUUIDs(piece);
                inFolders.insert(inFolders.end(), part.begin(), part.end());
            }
            std::sort(inFolders.begin(), inFolders.end());
            inFolders.erase(std::unique(inFolders.begin(), inFolders.end()), inFolders.end());
            count += static_cast<std::int64_t>(inFolders.size());
        }
        folderCounts[entry] = count;
    }

    nlohmann::json reply = {{"total", total},
                            {"allitems", allItems},
                            {"favorites", favorites},
                            {"trash", trash},
                            {"archived", archived},
                            {"totp", totp},
                            {"passkey", passkey},
                            {"attachment_items", attachment},
                            {"uncategorize_count", uncategorized},
                            {"wearable", wearable},
                            {"categories", std::move(categoryCounts)},
                            {"folders", std::move(folderCounts)},
                            {"success", true}};

    if (withAudit) {
        const nlohmann::json olderThan =
            audit.is_object() ? audit.value("olderthan", nlohmann::json()) : nlohmann::json::array();
        const nlohmann::json expiring =
            audit.is_object() ? audit.value("expiring", nlohmann::json()) : nlohmann::json::array();
        auto bucketCounts = [&](const nlohmann::json& names) {
            nlohmann::json counts = nlohmann::json::object();
            if (!names.is_array())
                return counts;
            for (const auto& name : names) {
                if (!name.is_string())
                    continue;
                std::int64_t count = 0;
                for (const auto& vault : vaults)
                    if (vault->isOpen())
                        count += auditCount(*vault, name.get_ref<const std::string&>().c_str());
                counts[name.get<std::string>()] = count;
            }
            return counts;
        };
        reply["audit"] = {{"weak", weak},
                          {"pwned", pwned},
                          {"expired", expired},
                          {"identical", identical},
                          {"excluded", excluded},
                          {"breached", breached},
                          {"twoFA", twoFA},
                          {"passkey_supported", passkeySupported},
                          {"olderthan", bucketCounts(olderThan)},
                          {"expiring", bucketCounts(expiring)}};
    }
    return reply;
}

nlohmann::json ItemProcessor::getCount(const nlohmann::json& data) {
    const std::string teamId = data.at("team_id").get<std::string>();
    const std::string vaultUuid = data.at("vault_uuid").get<std::string>();
    const auto vaults = TeamManager::instance().getVaults(vaultUuid, teamId);
    if (vaults.empty())
        return makeErrorResponse(kNoVault, 0);
    const nlohmann::json filter = data.value("filter", nlohmann::json());
    if (!filter.is_null() && !filter.is_string())
        (void)filter.get<std::string>(); // the JSON library's type error
    std::int64_t count = 0;
    if (filter.is_string() && filter.get_ref<const std::string&>() == "duplicate" && vaults.size() >= 2) {
        count = countIdenticalAcrossVaults(teamId, vaults);
    } else {
        for (const auto& vault : vaults)
            count += countViewInVault(vault, data);
    }
    return {{"count", count}, {"success", true}};
}

std::int64_t ItemProcessor::countViewInVault(const std::shared_ptr<Vault>& vault,
                                             const nlohmann::json& data) {
    if (!vault || !vault->isOpen() || !vault->itemManager())
        return 0;
    ItemManager& items = *vault->itemManager();
    const nlohmann::json filterValue = data.value("filter", nlohmann::json());
    if (filterValue.is_null())
        return items.getActiveItemCount();
    const std::string filter = filterValue.get<std::string>();

    if (filter == "favorites")
        return items.getFavoriteItemCount();
    if (filter == "wearable")
        return items.getWearableItemCount();
    if (filter == "trash")
        return items.getTrashedItemCount();
    if (filter == "archived")
        return items.getArchivedItemCount();
    if (filter == "totp")
        return items.countTotpItems(false);
    if (filter == "passkey")
        return static_cast<std::int64_t>(ItemStoreQueries::passkeyItemUuids(*vault).size());
    if (filter == "attachment")
        return static_cast<std::int64_t>(ItemStoreQueries::attachmentItemUuids(*vault).size());
    if (filter == "weak")
        return static_cast<std::int64_t>(ItemCommandServices::weakPasswordStrengths(*vault).size());
    if (filter == "expired")
        return static_cast<std::int64_t>(expiredUuids(*vault).size());
    if (filter == "twoFA-all-counts")
        return auditCount(*vault, "twoFA-all");
    if (filter == "passkey_all_counts")
        return auditCount(*vault, "passkey_supported-all");
    for (const char* view : {"pwned", "breached", "twoFA", "passkey_supported", "non_compliant", "excluded"})
        if (filter == view)
            return auditCount(*vault, view);
    if (filter == "category") {
        std::int64_t count = 0;
        for (const auto& piece :
             StringUtils::split(uuidParameter(data, "Category UUID not found in data."), ','))
            count += items.getCategoryItemCount(piece);
        return count;
    }
    if (filter == "folder") {
        std::int64_t count = 0;
        const std::string folders = uuidParameter(data, "Folder UUID not found in data.");
        if (vault->folderManager())
            for (const auto& piece : StringUtils::split(folders, ','))
                count += std::max(0, vault->folderManager()->getChildItemCount(piece));
        return count;
    }
    if (filter == "olderthan")
        return auditCount(*vault, bucketParameter(data, "olderuuid").c_str());
    if (filter == "expiring")
        return auditCount(*vault, bucketParameter(data, "expiryuuid").c_str());
    if (filter == "duplicate")
        return countIdenticalAcrossVaults(vault->getTeamId(), {vault});
    return 0;
}

ItemCounts ItemProcessor::countListedItems(const std::shared_ptr<Vault>& vault, const ItemRows& listed,
                                           bool isSearch, const ItemCountOptions& opts) {
    ItemCounts counts;
    if (!vault || !vault->isOpen() || !vault->itemManager())
        return counts;
    ItemManager& items = *vault->itemManager();

    Uuids totp, attachment, excluded, twoFA, passkeySupported, passkey, pwned, trash, archived, expired,
        nonCompliant, excellent, withPassword;
    std::unordered_map<std::string, std::int32_t> weak;
    Uuids breached;
    if (opts.totp)
        totp = sorted(items.getTotpItemUUIDs());
    if (opts.attachment)
        attachment = ItemStoreQueries::attachmentItemUuids(*vault);
    if (opts.categories && vault->templatesManager())
        for (const auto& category : vault->templatesManager()->getAllCategoryUUIDs())
            counts.categories[category] = 0;
    if (opts.excluded)
        excluded = ItemCommandServices::auditItemUuids(*vault, "excluded");
    if (opts.twoFA)
        twoFA = ItemCommandServices::auditItemUuids(*vault, "twoFA");
    if (opts.passkeySupported)
        passkeySupported = ItemCommandServices::auditItemUuids(*vault, "passkey_supported");
    if (opts.passkey)
        passkey = ItemStoreQueries::passkeyItemUuids(*vault);
    if (opts.pwned)
        pwned = ItemCommandServices::auditItemUuids(*vault, "pwned");
    if (opts.trash)
        trash = sorted(items.getTrashedItemUUIDs());
    if (opts.archived)
        archived = sorted(items.getArchivedItemUUIDs());
    if (opts.expired)
        expired = expiredUuids(*vault);
    if (opts.nonCompliant)
        nonCompliant = ItemCommandServices::auditItemUuids(*vault, "non_compliant");
    if (opts.excellent)
        excellent = ItemCommandServices::auditItemUuids(*vault, "excellent");
    if (opts.withPassword)
        withPassword = sorted(items.getItemUUIDsWithPassword());
    if (opts.breached)
        breached = ItemCommandServices::auditItemUuids(*vault, "breached");
    if (opts.weak)
        weak = ItemCommandServices::weakPasswordStrengths(*vault);

    counts.total = size32(listed.size());
    for (const auto& row : listed) {
        if (opts.favorites && row->favorite)
            ++counts.favorites;
        if (opts.wearable && row->wearable)
            ++counts.wearable;
        const bool inTrash = has(trash, row->uuid);
        const bool inArchive = has(archived, row->uuid);
        if (opts.categories && !inTrash && !inArchive) {
            if (StringUtils::equalsIgnoreCase(row->category, "uncategorized"))
                ++counts.uncategorized;
            else
                ++counts.categories[row->category];
        }
        if (!isSearch)
            continue;
        counts.attachment += has(attachment, row->uuid);
        counts.excluded += has(excluded, row->uuid);
        counts.totp += has(totp, row->uuid);
        counts.expired += has(expired, row->uuid);
        counts.twoFA += has(twoFA, row->uuid);
        counts.passkeySupported += has(passkeySupported, row->uuid);
        counts.passkey += has(passkey, row->uuid);
        counts.pwned += has(pwned, row->uuid);
        counts.nonCompliant += has(nonCompliant, row->uuid);
        counts.excellent += has(excellent, row->uuid);
        counts.withPassword += has(withPassword, row->uuid);
        counts.breached += has(breached, row->uuid);
        counts.weak += weak.count(row->uuid) ? 1 : 0;
        if (inTrash) {
            ++counts.trash;
            --counts.total;
        }
        if (inArchive) {
            ++counts.archived;
            --counts.total;
        }
    }
    if (!isSearch) {
        counts.attachment += size32(attachment.size());
        counts.excluded += size32(excluded.size());
        counts.totp += size32(totp.size());
        counts.expired += size32(expired.size());
        counts.twoFA += size32(twoFA.size());
        counts.passkeySupported += size32(passkeySupported.size());
        counts.passkey += size32(passkey.size());
        counts.pwned += size32(pwned.size());
        counts.nonCompliant += size32(nonCompliant.size());
        counts.excellent += size32(excellent.size());
        counts.withPassword += size32(withPassword.size());
        counts.breached += size32(breached.size());
        counts.weak += size32(weak.size());
        counts.trash += size32(trash.size());
        counts.archived += size32(archived.size());
    }
    return counts;
}

ItemCounts ItemProcessor::countVaultBuckets(const std::shared_ptr<Vault>& vault,
                                            const ItemCountOptions& opts) {
    ItemCounts counts;
    if (!vault || !vault->isOpen())
        return counts;
    if (!opts.multiVault && opts.identical)
        counts.identical = countIdenticalAcrossVaults(vault->getTeamId(), {vault});
    // Every band in one read of the vault where the audit offers it.
    if (const auto& many = ItemCommandServices::hooks().auditItemUuidsMany; many && (opts.expiring || opts.olderThan)) {
        std::vector<std::string> views;
        if (opts.olderThan)
            views.insert(views.end(), opts.ageBuckets.begin(), opts.ageBuckets.end());
        if (opts.expiring)
            views.insert(views.end(), opts.expiryBuckets.begin(), opts.expiryBuckets.end());
        auto bands = many(*vault, views);
        if (opts.olderThan)
            for (const auto& name : opts.ageBuckets)
                counts.olderThan[name] = size32(bands[name].size());
        if (opts.expiring)
            for (const auto& name : opts.expiryBuckets)
                counts.expiring[name] = size32(bands[name].size());
        return counts;
    }
    if (opts.olderThan)
        for (const auto& name : opts.ageBuckets)
            counts.olderThan[name] = auditCount(*vault, name.c_str());
    if (opts.expiring)
        for (const auto& name : opts.expiryBuckets)
            counts.expiring[name] = auditCount(*vault, name.c_str());
    return counts;
}

ItemCounts ItemProcessor::countListedBuckets(const std::shared_ptr<Vault>& vault, const ItemRows& listed,
                                             const ItemListOptions& listOptions,
                                             const ItemCountOptions& opts) {
    ItemCounts counts;
    if (!vault || !vault->isOpen())
        return counts;
    Uuids uuids;
    if (opts.identical || opts.olderThan || opts.expiring) {
        for (const auto& row : listed)
            uuids.push_back(row->uuid);
        std::sort(uuids.begin(), uuids.end());
    }
    auto intersect = [&](Uuids list) {
        std::sort(list.begin(), list.end());
        return size32(StringUtils::intersection(uuids, list).size());
    };
    if (!listOptions.multiVault && opts.identical) {
        if (auto primary = TeamManager::instance().getPrimaryVault(vault->getTeamId())) {
            const auto groups = ItemCommandServices::identicalEntries(*primary, {vault->getUuid()});
            if (auto it = groups.find(vault->getUuid()); it != groups.end()) {
                std::unordered_map<std::string, int> occurrences;
                for (const auto& entry : it->second)
                    if (!entry.hash.empty())
                        ++occurrences[entry.hash];
                Uuids duplicated;
                for (const auto& entry : it->second)
                    if (!entry.hash.empty() && occurrences[entry.hash] > 1)
                        duplicated.push_back(entry.itemUuid);
                counts.identical += intersect(std::move(duplicated));
            }
        }
    }
    // Every band in one read of the vault where the audit offers it.
    if (const auto& many = ItemCommandServices::hooks().auditItemUuidsMany; many && (opts.expiring || opts.olderThan)) {
        std::vector<std::string> views;
        if (opts.expiring)
            views.insert(views.end(), opts.expiryBuckets.begin(), opts.expiryBuckets.end());
        if (opts.olderThan)
            views.insert(views.end(), opts.ageBuckets.begin(), opts.ageBuckets.end());
        auto bands = many(*vault, views);
        if (opts.expiring)
            for (const auto& name : opts.expiryBuckets)
                counts.expiring[name] += intersect(std::move(bands[name]));
        if (opts.olderThan)
            for (const auto& name : opts.ageBuckets)
                counts.olderThan[name] += intersect(std::move(bands[name]));
        return counts;
    }
    if (opts.expiring)
        for (const auto& name : opts.expiryBuckets)
            counts.expiring[name] += intersect(ItemCommandServices::auditItemUuids(*vault, name));
    if (opts.olderThan)
        for (const auto& name : opts.ageBuckets)
            counts.olderThan[name] += intersect(ItemCommandServices::auditItemUuids(*vault, name));
    return counts;
}

} // namespace Ovelin
