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

namespace {

// The item sets of the views a count asks for, each sorted; trash and archive
// only where the caller asks for them.
struct ViewSets {
    Uuids totp, attachment, excluded, twoFA, passkeySupported, passkey, pwned, trash, archived, expired,
        nonCompliant, excellent, withPassword, breached, weak;
};

ViewSets readViewSets(Vault& vault, ItemManager& items, const ItemCountOptions& opts, bool withParked) {
    ViewSets sets;
    if (opts.attachment)
        sets.attachment = ItemStoreQueries::attachmentItemUuids(vault);
    if (opts.passkey)
        sets.passkey = ItemStoreQueries::passkeyItemUuids(vault);
    if (withParked && opts.trash)
        sets.trash = sorted(items.getTrashedItemUUIDs());
    if (withParked && opts.archived)
        sets.archived = sorted(items.getArchivedItemUUIDs());
    if (opts.withPassword || opts.totp) {
        auto [withPassword, totp] = items.getItemUUIDsWithPasswordAndTotp();
        if (opts.withPassword)
            sets.withPassword = sorted(std::move(withPassword));
        if (opts.totp)
            sets.totp = sorted(std::move(totp));
    }

    // The audit views, in one call where the audit answers several at once:
    // it reads the vault once for all that share a pass.
    const std::pair<bool, Uuids*> wanted[] = {
        {opts.excluded, &sets.excluded},          {opts.twoFA, &sets.twoFA},
        {opts.passkeySupported, &sets.passkeySupported}, {opts.pwned, &sets.pwned},
        {opts.nonCompliant, &sets.nonCompliant},  {opts.excellent, &sets.excellent},
        {opts.breached, &sets.breached}};
    const char* const names[] = {"excluded",      "twoFA",     "passkey_supported", "pwned",
                                 "non_compliant", "excellent", "breached"};
    const auto& many = ItemCommandServices::hooks().auditItemUuidsMany;
    if (!many) {
        if (opts.weak) {
            for (const auto& [uuid, strength] : ItemCommandServices::weakPasswordStrengths(vault))
                sets.weak.push_back(uuid);
            std::sort(sets.weak.begin(), sets.weak.end());
        }
        for (std::size_t i = 0; i < std::size(names); ++i)
            if (wanted[i].first)
                *wanted[i].second = ItemCommandServices::auditItemUuids(vault, names[i]);
        if (opts.expired)
            sets.expired = expiredUuids(vault);
        return sets;
    }
    // The weak view names the items of the weak password strengths.
    std::vector<std::string> views;
    if (opts.weak)
        views.emplace_back("weak");
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (wanted[i].first)
            views.emplace_back(names[i]);
    if (opts.expired) {
        views.emplace_back("expired_passwords");
        views.emplace_back("expired_cards");
    }
    if (views.empty())
        return sets;
    auto found = many(vault, views);
    if (opts.weak) {
        sets.weak = sorted(std::move(found["weak"]));
        sets.weak.erase(std::unique(sets.weak.begin(), sets.weak.end()), sets.weak.end());
    }
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (wanted[i].first)
            *wanted[i].second = sorted(std::move(found[names[i]]));
    if (opts.expired) {
        const Uuids passwords = sorted(std::move(found["expired_passwords"]));
        const Uuids cards = sorted(std::move(found["expired_cards"]));
        std::set_union(passwords.begin(), passwords.end(), cards.begin(), cards.end(),
                       std::back_inserter(sets.expired));
        sets.expired.erase(std::unique(sets.expired.begin(), sets.expired.end()), sets.expired.end());
    }
    return sets;
}

// The categories of the vault's templates, each counted from zero.
void startCategories(Vault& vault, const ItemCountOptions& opts, ItemCounts& counts) {
    if (opts.categories && vault.templatesManager())
        for (const auto& category : vault.templatesManager()->getAllCategoryUUIDs())
            counts.categories[category] = 0;
}

// Every item of each view, for a count of the whole vault.
void addWholeViews(const ViewSets& sets, ItemCounts& counts) {
    counts.attachment += size32(sets.attachment.size());
    counts.excluded += size32(sets.excluded.size());
    counts.totp += size32(sets.totp.size());
    counts.expired += size32(sets.expired.size());
    counts.twoFA += size32(sets.twoFA.size());
    counts.passkeySupported += size32(sets.passkeySupported.size());
    counts.passkey += size32(sets.passkey.size());
    counts.pwned += size32(sets.pwned.size());
    counts.nonCompliant += size32(sets.nonCompliant.size());
    counts.excellent += size32(sets.excellent.size());
    counts.withPassword += size32(sets.withPassword.size());
    counts.breached += size32(sets.breached.size());
    counts.weak += size32(sets.weak.size());
    counts.trash += size32(sets.trash.size());
    counts.archived += size32(sets.archived.size());
}

} // namespace

ItemCounts ItemProcessor::countListedItems(const std::shared_ptr<Vault>& vault, const ItemRows& listed,
                                           bool isSearch, const ItemCountOptions& opts) {
    ItemCounts counts;
    if (!vault || !vault->isOpen() || !vault->itemManager())
        return counts;
    const ViewSets sets = readViewSets(*vault, *vault->itemManager(), opts, true);
    startCategories(*vault, opts, counts);

    counts.total = size32(listed.size());
    for (const auto& row : listed) {
        if (opts.favorites && row->favorite)
            ++counts.favorites;
        if (opts.wearable && row->wearable)
            ++counts.wearable;
        const bool inTrash = has(sets.trash, row->uuid);
        const bool inArchive = has(sets.archived, row->uuid);
        if (opts.categories && !inTrash && !inArchive) {
            if (StringUtils::equalsIgnoreCase(row->category, "uncategorized"))
                ++counts.uncategorized;
            else
                ++counts.categories[row->category];
        }
        if (!isSearch)
            continue;
        counts.attachment += has(sets.attachment, row->uuid);
        counts.excluded += has(sets.excluded, row->uuid);
        counts.totp += has(sets.totp, row->uuid);
        counts.expired += has(sets.expired, row->uuid);
        counts.twoFA += has(sets.twoFA, row->uuid);
        counts.passkeySupported += has(sets.passkeySupported, row->uuid);
        counts.passkey += has(sets.passkey, row->uuid);
        counts.pwned += has(sets.pwned, row->uuid);
        counts.nonCompliant += has(sets.nonCompliant, row->uuid);
        counts.excellent += has(sets.excellent, row->uuid);
        counts.withPassword += has(sets.withPassword, row->uuid);
        counts.breached += has(sets.breached, row->uuid);
        counts.weak += has(sets.weak, row->uuid);
        if (inTrash) {
            ++counts.trash;
            --counts.total;
        }
        if (inArchive) {
            ++counts.archived;
            --counts.total;
        }
    }
    if (!isSearch)
        addWholeViews(sets, counts);
    return counts;
}

ItemCounts ItemProcessor::countActiveRows(const std::shared_ptr<Vault>& vault, const ActiveRowTally& tally,
                                          const ItemCountOptions& opts) {
    ItemCounts counts;
    if (!vault || !vault->isOpen() || !vault->itemManager())
        return counts;
    // The trash and the archive were counted with the rows; no active row is
    // in either.
    const ViewSets sets = readViewSets(*vault, *vault->itemManager(), opts, false);
    startCategories(*vault, opts, counts);
    counts.total = tally.rows;
    if (opts.favorites)
        counts.favorites = tally.favorites;
    if (opts.wearable)
        counts.wearable = tally.wearable;
    if (opts.categories)
        for (const auto& [category, rows] : tally.categories) {
            if (StringUtils::equalsIgnoreCase(category, "uncategorized"))
                counts.uncategorized += rows;
            else
                counts.categories[category] += rows;
        }
    addWholeViews(sets, counts);
    if (opts.trash)
        counts.trash += tally.trashed;
    if (opts.archived)
        counts.archived += tally.archived;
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
