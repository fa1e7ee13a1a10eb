#include "commands/items/ItemProcessor.h"

#include "audit/VaultSearch.h"
#include "commands/TeamManager.h"
#include "commands/items/ItemCommandServices.h"
#include "commands/items/ItemCountOptions.h"
#include "commands/items/ItemListOptions.h"
#include "commands/items/ItemStoreQueries.h"
#include "foundation/Logger.h"
#include "items/ItemJsonServices.h"
#include "items/ItemManager.h"
#include "items/ItemRowView.h"
#include "vault/AttachmentManager.h"
#include "vault/FolderManager.h"
#include "vault/Vault.h"
#include "vault/VaultSettings.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace Ovelin {

namespace {

std::vector<std::string> uuidsOf(const ItemRows& rows) {
    std::vector<std::string> uuids;
    uuids.reserve(rows.size());
    for (const auto& row : rows)
        uuids.push_back(row->uuid);
    return uuids;
}

// Texts that JSON writes as they are: printable ASCII without quote or backslash.
bool plainJsonText(const std::string& text) {
    for (const char c : text)
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\')
            return false;
    return true;
}

// The icon record as compact JSON text, as IconData::toJsonText writes it.
// The list writes one per item, so the common case skips the JSON library.
std::string iconText(const IconData& icon) {
    if (!plainJsonText(icon.fav) || !plainJsonText(icon.file) || !plainJsonText(icon.uuid))
        return IconData::toJsonText(icon);
    std::string text;
    text.reserve(48 + icon.fav.size() + icon.file.size() + icon.uuid.size());
    text.append("{\"fav\":\"").append(icon.fav).append("\",\"image\":{\"file\":\"").append(icon.file);
    text.append("\"},\"type\":").append(std::to_string(icon.type)).append(",\"uuid\":\"").append(icon.uuid);
    text.append("\"}");
    return text;
}

// From this many search hits on, the rows are read in one pass over the vault.
constexpr std::size_t kHitsForOnePass = 2000;

int searchMode(std::int32_t options) {
    // 0 titles only, 2 passwords; anything else searches every readable text.
    return (options == 0 || options == 2) ? options : 1;
}

// The first eight bytes of a uuid as one number: most comparisons of the
// sort end on it.
std::uint64_t uuidPrefix(std::string_view uuid) {
    std::uint64_t prefix = 0;
    for (std::size_t b = 0; b < 8; ++b)
        prefix = (prefix << 8) | (b < uuid.size() ? static_cast<unsigned char>(uuid[b]) : 0u);
    return prefix;
}

// An item's website and its hash, for asking its favicon address.
struct Website {
    std::size_t hash = 0;
    std::string_view text;
};

Website websiteOf(std::string_view text) {
    return {std::hash<std::string_view>()(text), text};
}

// The stored favicon address of each website of the list (empty for none),
// asked once per distinct website; no addresses at all when no favicon store
// is installed. A list of the whole vault names nearly as many websites as
// items, so they are told apart by a table of their hashes, not by sorting.
std::vector<std::string> favUrlsOf(const std::vector<Website>& websites) {
    std::vector<std::string> urls;
    const auto favUrlFor = ItemJsonServices::favUrlLookup();
    if (!favUrlFor)
        return urls;
    urls.resize(websites.size());
    const auto favUrlsFor = ItemJsonServices::favUrlsLookup();
    // With the many-at-once look-up the distinct websites are asked in one go.
    std::vector<std::size_t> firstOf(websites.size(), static_cast<std::size_t>(-1));
    std::vector<std::string> distinct;
    constexpr std::size_t kFree = static_cast<std::size_t>(-1);
    std::size_t capacity = 16;
    while (capacity < websites.size() * 2)
        capacity <<= 1;
    // Each used slot holds the first entry of one website.
    std::vector<std::size_t> slots(capacity, kFree);
    for (std::size_t i = 0; i < websites.size(); ++i) {
        const Website& website = websites[i];
        if (website.text.empty())
            continue;
        for (std::size_t slot = website.hash & (capacity - 1);; slot = (slot + 1) & (capacity - 1)) {
            const std::size_t first = slots[slot];
            if (first == kFree) {
                slots[slot] = i;
                if (favUrlsFor)
                    distinct.emplace_back(website.text);
                else
                    urls[i] = favUrlFor(std::string(website.text));
                firstOf[i] = i;
                break;
            }
            if (websites[first].hash == website.hash && websites[first].text == website.text) {
                if (favUrlsFor)
                    firstOf[i] = first;
                else
                    urls[i] = urls[first];
                break;
            }
        }
    }
    if (favUrlsFor && !distinct.empty()) {
        auto found = favUrlsFor(distinct);
        if (found.empty())
            return urls;
        // Each address found goes to the first entry of its website through
        // the same table, then to the entries that repeat the website.
        for (auto& [domain, url] : found) {
            const Website website = websiteOf(domain);
            for (std::size_t slot = website.hash & (capacity - 1);; slot = (slot + 1) & (capacity - 1)) {
                const std::size_t first = slots[slot];
                if (first == kFree)
                    break;
                if (websites[first].hash == website.hash && websites[first].text == website.text) {
                    urls[first] = std::move(url);
                    break;
                }
            }
        }
        for (std::size_t i = 0; i < websites.size(); ++i)
            if (firstOf[i] != kFree && firstOf[i] != i)
                urls[i] = urls[firstOf[i]];
    }
    return urls;
}

// The bytes of the compact icon text around its four values.
constexpr std::size_t kCompactIconFrame = 48;

// The entries of one vault read straight from the item rows. A list of the
// whole vault makes an entry of every row, so the rows are kept compact until
// they are in uuid order: every text in one buffer, each row its offsets and
// numbers. Only then is each entry made, once, in its final place.
class GatheredRows {
public:
    GatheredRows(bool keepTrashed, bool keepArchived)
        : m_keepTrashed(keepTrashed), m_keepArchived(keepArchived) {
        // The texts of a whole vault run to megabytes: room for those of the
        // last list spares copying them over as the buffer grows.
        m_texts.reserve(lastTextsSize().load(std::memory_order_relaxed));
    }
    // A few small searches between two lists of the vault keep most of the room.
    ~GatheredRows() {
        const std::size_t last = lastTextsSize().load(std::memory_order_relaxed);
        lastTextsSize().store(std::max(m_texts.size(), last - last / 4), std::memory_order_relaxed);
    }
    GatheredRows(const GatheredRows&) = delete;
    GatheredRows& operator=(const GatheredRows&) = delete;

    // Keeps, besides the entries, a summary of every row read with what the
    // counts look at (uuid, category, favourite, wearable, state).
    void keepCountedRows() { m_keepCounted = true; }
    ItemRows takeCountedRows() { return std::move(m_counted); }

    // Tallies instead what the counts of a whole-vault list look at. The
    // rows read are then every live row: the trashed and archived ones are
    // counted and left out, the active ones listed.
    void tallyActiveRows() { m_tallying = true; }
    bool tallied() const { return m_tallying; }
    const ItemProcessor::ActiveRowTally& tally() const { return m_tally; }

    void add(const ItemRowView& view) {
        if (m_tallying) {
            if (view.trashed != 0 || view.archived != 0) {
                // As the trash and the archive views count them.
                if (view.trashed == 1)
                    ++m_tally.trashed;
                else if (view.trashed == 0 && view.archived == 1)
                    ++m_tally.archived;
                return;
            }
            tallyActive(view);
        }
        if (!view.titleIsNull)
            ++m_titled;
        if (m_keepCounted) {
            auto& counted = *m_counted.emplace_back(std::make_unique<ItemMeta>());
            counted.uuid.assign(view.uuid);
            counted.category.assign(view.category);
            counted.favorite = view.favorite;
            counted.wearable = view.wearable;
            counted.trashed = view.trashed;
            counted.archived = view.archived;
        }
        if ((view.trashed && !m_keepTrashed) || (view.archived && !view.trashed && !m_keepArchived))
            return;
        Row& row = m_rows.emplace_back();
        row.at = m_texts.size();
        row.uuidSize = append(view.uuid);
        row.titleSize = append(view.title);
        row.subtitleSize = append(view.subtitle);
        row.categorySize = append(view.category);
        // The icon as the list writes it; nearly every stored icon is in
        // that form already and is read without a JSON document.
        const IconData* icon = &m_icon;
        const bool compact = IconData::readCompactText(view.icon, m_icon);
        if (!compact)
            icon = &parsedIcon(view.icon);
        row.favSize = append(icon->fav);
        const std::size_t iconAt = m_texts.size();
        // The compact reader takes only the text the list writes, but for a
        // type written "-0": where the lengths agree, the stored text is it.
        const std::string type = std::to_string(icon->type);
        if (compact && view.icon.size() == kCompactIconFrame + icon->fav.size() + icon->file.size() +
                                               icon->uuid.size() + type.size()) {
            m_texts.append(view.icon);
        } else if (plainJsonText(icon->fav) && plainJsonText(icon->file) && plainJsonText(icon->uuid)) {
            m_texts.append("{\"fav\":\"")
                .append(icon->fav)
                .append("\",\"image\":{\"file\":\"")
                .append(icon->file);
            m_texts.append("\"},\"type\":").append(type).append(",\"uuid\":\"");
            m_texts.append(icon->uuid).append("\"}");
        } else {
            m_texts.append(IconData::toJsonText(*icon));
        }
        row.iconSize = m_texts.size() - iconAt;
        row.prefix = uuidPrefix(view.uuid);
        row.createdAt = view.createdAt;
        row.metaUpdatedAt = view.metaUpdatedAt;
        row.fieldUpdatedAt = view.fieldUpdatedAt;
        row.lastUsed = view.lastUsed;
        row.favorite = view.favorite;
        row.trashed = view.trashed;
        row.archived = view.archived;
        row.wearable = view.wearable;
        row.usageCount = view.usageCount;
    }

    // Rows read with a title, listed or not (a row without one counts as no
    // user item).
    std::int32_t titledRows() const { return static_cast<std::int32_t>(m_titled); }

    // Appends an entry per row in uuid order (repeats in the order read) and
    // answers where they begin.
    std::size_t appendTo(const Vault& vault, bool readOnly, std::vector<NativeItem>& items) {
        // Sorted on the first eight bytes of the uuid, the rest of the text
        // and the reading order breaking ties.
        struct SortKey {
            std::uint64_t prefix;
            std::size_t index;
        };
        std::vector<SortKey> order(m_rows.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = {m_rows[i].prefix, i};
        std::sort(order.begin(), order.end(), [&](const SortKey& a, const SortKey& b) {
            if (a.prefix != b.prefix)
                return a.prefix < b.prefix;
            const Row& left = m_rows[a.index];
            const Row& right = m_rows[b.index];
            if (const int c = text(left.at, left.uuidSize).compare(text(right.at, right.uuidSize)); c != 0)
                return c < 0;
            return a.index < b.index;
        });
        // The websites of the entries in their order, for their favicon
        // addresses once every entry is made.
        const bool withFavUrls = static_cast<bool>(ItemJsonServices::favUrlLookup());
        std::vector<Website> websites;
        if (withFavUrls)
            websites.reserve(order.size());
        const std::size_t first = items.size();
        items.reserve(first + order.size());
        // In uuid order the rows lie scattered in the buffer: the next ones
        // are fetched ahead while this one is copied.
        constexpr std::size_t kAhead = 8;
        auto prefetch = [&](std::size_t at) {
            if (at >= order.size())
                return;
            const Row& row = m_rows[order[at].index];
            __builtin_prefetch(&row);
            const char* texts = m_texts.data() + row.at;
            const std::size_t size = static_cast<std::size_t>(row.uuidSize) + row.titleSize +
                                     row.subtitleSize + row.categorySize + row.favSize + row.iconSize;
            for (std::size_t offset = 0; offset < size; offset += 64)
                __builtin_prefetch(texts + offset);
        };
        for (std::size_t k = 0; k < kAhead; ++k)
            prefetch(k);
        for (std::size_t next = 0; next < order.size(); ++next) {
            prefetch(next + kAhead);
            const std::size_t index = order[next].index;
            const Row& row = m_rows[index];
            NativeItem& item = items.emplace_back();
            std::size_t at = row.at;
            item.uuid.assign(m_texts, at, row.uuidSize);
            at += row.uuidSize;
            item.title.assign(m_texts, at, row.titleSize);
            at += row.titleSize;
            item.subtitle.assign(m_texts, at, row.subtitleSize);
            at += row.subtitleSize;
            item.category.assign(m_texts, at, row.categorySize);
            at += row.categorySize;
            if (withFavUrls)
                websites.push_back(websiteOf(text(at, row.favSize)));
            at += row.favSize;
            item.icon.assign(m_texts, at, row.iconSize);
            item.teamId = vault.getTeamId();
            item.vaultUuid = vault.getUuid();
            item.favorite = row.favorite;
            item.metaUpdatedAt = static_cast<std::int32_t>(row.metaUpdatedAt);
            item.fieldUpdatedAt = static_cast<std::int32_t>(row.fieldUpdatedAt);
            item.createdAt = static_cast<std::int32_t>(row.createdAt);
            item.lastUsed = row.lastUsed;
            item.usageCount = row.usageCount;
            item.wearable = row.wearable;
            item.trashed = row.trashed;
            item.archived = row.archived;
            item.isReadOnly = readOnly;
        }
        if (withFavUrls) {
            std::vector<std::string> favUrls = favUrlsOf(websites);
            for (std::size_t k = 0; k < favUrls.size(); ++k)
                if (!favUrls[k].empty())
                    items[first + k].favUrl = std::move(favUrls[k]);
        }
        return first;
    }

private:
    struct Row {
        std::uint64_t prefix = 0;
        // Where the row's texts begin: uuid, title, subtitle, category, the
        // icon's website, the icon text, one after the other.
        std::size_t at = 0;
        std::uint32_t uuidSize = 0;
        std::uint32_t titleSize = 0;
        std::uint32_t subtitleSize = 0;
        std::uint32_t categorySize = 0;
        std::uint32_t favSize = 0;
        std::uint32_t iconSize = 0;
        std::int64_t createdAt = 0;
        std::int64_t metaUpdatedAt = 0;
        std::int64_t fieldUpdatedAt = 0;
        std::int64_t lastUsed = 0;
        std::int32_t favorite = 0;
        std::int32_t trashed = 0;
        std::int32_t archived = 0;
        std::int32_t wearable = 0;
        std::int32_t usageCount = 0;
    };

    void tallyActive(const ItemRowView& view) {
        ++m_tally.rows;
        if (view.favorite)
            ++m_tally.favorites;
        if (view.wearable)
            ++m_tally.wearable;
        // A vault has a handful of categories and rows of one often follow
        // each other.
        auto& categories = m_tally.categories;
        if (m_lastCategory < categories.size() && categories[m_lastCategory].first == view.category) {
            ++categories[m_lastCategory].second;
            return;
        }
        for (std::size_t i = 0; i < categories.size(); ++i)
            if (categories[i].first == view.category) {
                ++categories[i].second;
                m_lastCategory = i;
                return;
            }
        m_lastCategory = categories.size();
        categories.emplace_back(std::string(view.category), 1);
    }

    static std::atomic<std::size_t>& lastTextsSize() {
        static std::atomic<std::size_t> size{0};
        return size;
    }

    std::uint32_t append(std::string_view text) {
        m_texts.append(text);
        return static_cast<std::uint32_t>(text.size());
    }

    std::string_view text(std::size_t at, std::size_t size) const {
        return std::string_view(m_texts).substr(at, size);
    }

    // Icons in another form are read through the JSON library, once per text.
    const IconData& parsedIcon(std::string_view stored) {
        auto it = m_parsedIcons.find(std::string(stored));
        if (it == m_parsedIcons.end())
            it = m_parsedIcons.emplace(std::string(stored), IconData::fromJsonText(stored)).first;
        return it->second;
    }

    bool m_keepTrashed;
    bool m_keepArchived;
    bool m_keepCounted = false;
    ItemRows m_counted;
    bool m_tallying = false;
    ItemProcessor::ActiveRowTally m_tally;
    std::size_t m_lastCategory = 0;
    std::size_t m_titled = 0;
    std::vector<Row> m_rows;
    std::string m_texts;
    IconData m_icon;
    std::unordered_map<std::string, IconData> m_parsedIcons;
};

// The columns a request asks for by name, filled in on the vault's entries.
void fillOptionalColumns(const std::shared_ptr<Vault>& vault, const ItemListOptions& options,
                         std::span<NativeItem> ordered) {
    if (ordered.empty())
        return;

    ItemManager& store = *vault->itemManager();
    if (options.urlKey) {
        const auto urls = store.getUUIDsAndFirstFieldValueOfAllItems("url");
        for (auto& item : ordered)
            if (auto it = urls.find(item.uuid); it != urls.end())
                item.url = std::get<0>(it->second);
    }
    if (options.totpOnly) {
        const auto totps = store.getUUIDsAndFirstFieldValueOfAllItems("totp");
        for (auto& item : ordered)
            if (auto it = totps.find(item.uuid); it != totps.end()) {
                item.totp = std::get<0>(it->second);
                item.totpSensitive = std::get<1>(it->second);
            }
    }
    if (options.attachmentKey && vault->attachmentManager()) {
        std::vector<std::string> uuids;
        uuids.reserve(ordered.size());
        for (const auto& item : ordered)
            uuids.push_back(item.uuid);
        // Counted in slices, like the rows, to stay within a statement's parameter limit.
        std::map<std::string, std::int32_t> attachmentCounts;
        constexpr std::size_t kSlice = 10000;
        for (std::size_t at = 0; at < uuids.size(); at += kSlice) {
            const std::vector<std::string> slice(
                uuids.begin() + static_cast<std::ptrdiff_t>(at),
                uuids.begin() + static_cast<std::ptrdiff_t>(std::min(uuids.size(), at + kSlice)));
            attachmentCounts.merge(vault->attachmentManager()->getAttachmentCountForItems(slice));
        }
        for (auto& item : ordered)
            if (auto it = attachmentCounts.find(item.uuid); it != attachmentCounts.end())
                item.attachmentCount = it->second;
    }
    if (options.weakFilter) {
        const auto strengths = ItemCommandServices::weakPasswordStrengths(*vault);
        for (auto& item : ordered)
            if (auto it = strengths.find(item.uuid); it != strengths.end())
                item.strength = it->second;
    }
    if (options.expiringFilter && ItemCommandServices::hooks().expiringInDays)
        for (auto& item : ordered)
            item.expiringIn = ItemCommandServices::hooks().expiringInDays(*vault, item.uuid);
}

bool keepsTrashed(const ItemListOptions& options) {
    return options.includeTrashedArchived || options.filter == "trash";
}

bool keepsArchived(const ItemListOptions& options) {
    return options.includeTrashedArchived || options.filter == "archived";
}

// The active rows of the vault; null where the vault cannot be read.
std::unique_ptr<GatheredRows> gatherActiveRows(const std::shared_ptr<Vault>& vault,
                                               const ItemListOptions& options, bool counted) {
    if (!vault || !vault->isOpen() || !vault->itemManager())
        return nullptr;
    auto rows = std::make_unique<GatheredRows>(keepsTrashed(options), keepsArchived(options));
    if (!counted) {
        vault->itemManager()->visitActiveItemRows([&](const ItemRowView& row) { rows->add(row); });
        return rows;
    }
    rows->tallyActiveRows();
    vault->itemManager()->visitLiveItemRows([&](const ItemRowView& row) { rows->add(row); });
    return rows;
}

// The hits of a search that one query per vault finds; null where the
// search needs more (several words, passwords) or the vault cannot be read.
std::unique_ptr<GatheredRows> gatherSearchRows(const std::shared_ptr<Vault>& vault,
                                               const ItemListOptions& options, bool counted) {
    if (!vault || !vault->isOpen() || !vault->itemManager())
        return nullptr;
    auto rows = std::make_unique<GatheredRows>(keepsTrashed(options), keepsArchived(options));
    if (counted)
        rows->keepCountedRows();
    if (!vault->itemManager()->visitItemRowsInOnePass(options.searchText, searchMode(options.options),
                                                      vault->isAutofillOnly(),
                                                      [&](const ItemRowView& row) { rows->add(row); }))
        return nullptr;
    return rows;
}

// The user items of every open vault; a vault whose active rows were just
// read takes their count instead of counting them again.
std::int32_t countUserItemsKnowing(const std::unordered_map<const Vault*, std::int32_t>& known) {
    std::int32_t count = 0;
    for (const auto& vault : TeamManager::instance().getAllOpenVaults()) {
        if (!vault->isOpen() || !vault->itemManager())
            continue;
        ItemManager& items = *vault->itemManager();
        // Counted, not listed: the active items less the active sample items.
        std::vector<std::string> samples;
        if (vault->vaultSettings())
            samples = vault->vaultSettings()->getSampleItemUUIDs();
        std::sort(samples.begin(), samples.end());
        samples.erase(std::unique(samples.begin(), samples.end()), samples.end());
        const auto activeSamples =
            samples.empty() ? 0 : ItemStoreQueries::metasForUuids(items, samples, true).size();
        const auto it = known.find(vault.get());
        count += (it != known.end() ? it->second : items.getActiveItemCount()) -
                 static_cast<std::int32_t>(activeSamples);
    }
    return count;
}

} // namespace

ItemRows ItemProcessor::searchVault(const std::shared_ptr<Vault>& vault, const ItemListOptions& options) {
    if (!vault || !vault->isOpen() || !vault->itemManager())
        return {};
    ItemManager& items = *vault->itemManager();
    // Trashed and archived hits are kept for the counts; the list drops them.
    ItemRows rows;
    if (items.searchItemMetasInOnePass(options.searchText, searchMode(options.options),
                                       vault->isAutofillOnly(), rows))
        return rows;
    auto found = items.searchItems(options.searchText, searchMode(options.options), vault->isAutofillOnly(),
                                   {}, false, 0, 0, true);
    // Short texts find a good part of the vault: then one pass over the items
    // costs less than a lookup per hit. The hits of the password search come
    // in the order found, so they are sorted for it.
    if (found.size() >= kHitsForOnePass) {
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return items.getItemMetasAmong(found, false);
    }
    return ItemStoreQueries::metasForUuids(items, found, false);
}

std::int32_t ItemProcessor::countUserItems() {
    return countUserItemsKnowing({});
}

ItemCounts ItemProcessor::countFolderItems(const ItemCountOptions& options,
                                           const std::vector<std::shared_ptr<Vault>>& vaults,
                                           const VaultRows& listed) {
    ItemCounts counts;
    if (!options.wantsFolders())
        return counts;
    std::vector<std::string> folderUuids;
    for (const auto& vault : vaults)
        if (vault->isOpen() && vault->folderManager())
            for (const auto& folder : vault->folderManager()->getAllFolders())
                folderUuids.push_back(folder->uuid);
    std::map<const Vault*, std::vector<std::string>> listedUuids;
    if (options.isSearch)
        for (const auto& [vault, rows] : listed) {
            auto uuids = uuidsOf(rows);
            std::sort(uuids.begin(), uuids.end());
            listedUuids[vault.get()] = std::move(uuids);
        }
    for (const auto& folder : folderUuids) {
        std::int32_t sum = 0;
        for (const auto& vault : vaults) {
            if (!vault->isOpen() || !vault->folderManager())
                continue;
            auto inFolder = vault->folderManager()->getChildItemUUIDs(folder);
            std::sort(inFolder.begin(), inFolder.end());
            inFolder.erase(std::unique(inFolder.begin(), inFolder.end()), inFolder.end());
            if (!options.isSearch) {
                sum += static_cast<std::int32_t>(inFolder.size());
            } else if (!inFolder.empty()) {
                const auto& found = listedUuids[vault.get()];
                std::int32_t hits = 0;
                for (const auto& uuid : inFolder)
                    hits += std::binary_search(found.begin(), found.end(), uuid) ? 1 : 0;
                counts.folders[folder] += hits;
            }
        }
        if (!options.isSearch)
            counts.folders[folder] = sum;
    }
    return counts;
}

ItemProcessor::VaultRows ItemProcessor::listDuplicateItemsAcrossVaults(const std::string& action,
                                                                       ItemCounts& totals,
                                                                       const ItemListOptions& listOptions,
                                                                       const ItemCountOptions& countOptions,
                                                                       const std::string& teamId) {
    VaultRows map;
    auto& teams = TeamManager::instance();
    auto primary = teams.getPrimaryVault(teamId);
    std::unordered_map<std::string, std::vector<ItemCommandHooks::IdenticalEntry>> groups;
    const auto vaultUuids = teams.getTeamVaultUuids(teamId);
    if (primary && primary->isOpen())
        groups = ItemCommandServices::identicalEntries(*primary, vaultUuids);

    // Only passwords whose hash occurs more than once across the team count.
    std::unordered_map<std::string, int> occurrences;
    for (const auto& uuid : vaultUuids)
        if (auto it = groups.find(uuid); it != groups.end())
            for (const auto& entry : it->second)
                if (!entry.hash.empty())
                    ++occurrences[entry.hash];
    auto duplicated = [&](const ItemCommandHooks::IdenticalEntry& entry) {
        return !entry.hash.empty() && occurrences[entry.hash] > 1;
    };

    if (action == "list_native" && countOptions.shouldCount) {
        for (const auto& uuid : vaultUuids)
            if (auto it = groups.find(uuid); it != groups.end())
                for (const auto& entry : it->second)
                    totals.identical += duplicated(entry) ? 1 : 0;
        return {};
    }
    for (const auto& uuid : vaultUuids) {
        auto it = groups.find(uuid);
        if (it == groups.end())
            continue;
        auto vault = teams.getVault(uuid, teamId);
        if (!vault || !vault->itemManager())
            continue;
        ItemRows rows;
        for (const auto& entry : it->second) {
            if (!duplicated(entry))
                continue;
            if (auto row = vault->itemManager()->getItemMetaForUuid(entry.itemUuid)) {
                row->rowTextA = entry.initial;
                row->rowTextB = entry.hash;
                rows.push_back(std::move(row));
            }
        }
        map.emplace_back(vault, std::move(rows));
    }
    if (action == "search_native") {
        std::int32_t kept = 0;
        for (auto& [vault, rows] : map) {
            auto found =
                vault->itemManager()->searchItems(listOptions.searchText, searchMode(listOptions.options),
                                                  vault->isAutofillOnly(), uuidsOf(rows), false, 0, 0, true);
            std::unordered_set<std::string> hits(found.begin(), found.end());
            rows.erase(
                std::remove_if(rows.begin(), rows.end(),
                               [&](const std::unique_ptr<ItemMeta>& row) { return !hits.count(row->uuid); }),
                rows.end());
            kept += static_cast<std::int32_t>(rows.size());
        }
        if (countOptions.shouldCount) {
            totals.identical += kept;
            return {};
        }
    }
    return map;
}

void ItemProcessor::appendNativeItems(const std::shared_ptr<Vault>& vault, ItemRows& rows,
                                      const ItemListOptions& options, std::vector<NativeItem>& items,
                                      bool takeUuids) {
    const bool readOnly = vault->isReadOnly();
    // The stored favicon address is asked once per distinct website: the rows
    // are grouped by their icon's website, and each row of a group takes the
    // group's answer.
    std::vector<Website> websites;
    if (ItemJsonServices::favUrlLookup()) {
        websites.reserve(rows.size());
        for (const auto& row : rows)
            websites.push_back(websiteOf(row->icon.fav));
    }
    std::vector<std::string> favUrlOfRow = favUrlsOf(websites);
    favUrlOfRow.resize(rows.size());
    // The summaries of this vault in uuid order; a repeated row gives a
    // repeated summary after the first.
    // Sorted on the first eight bytes as one number, the rest of the text and
    // the row's position breaking ties: byte order, repeats kept in row order.
    struct SortKey {
        std::uint64_t prefix;
        std::string_view uuid;
        std::size_t index;
        bool operator<(const SortKey& other) const {
            if (prefix != other.prefix)
                return prefix < other.prefix;
            if (const int c = uuid.compare(other.uuid); c != 0)
                return c < 0;
            return index < other.index;
        }
    };
    // Rows the list leaves out are dropped before sorting; the rows are read
    // here in the order they were allocated.
    const bool keepTrashed = keepsTrashed(options);
    const bool keepArchived = keepsArchived(options);
    std::vector<SortKey> order;
    order.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ItemMeta& row = *rows[i];
        if ((row.trashed && !keepTrashed) || (row.archived && !row.trashed && !keepArchived))
            continue;
        const std::string& uuid = row.uuid;
        std::uint64_t prefix = 0;
        for (std::size_t b = 0; b < 8; ++b)
            prefix = (prefix << 8) | (b < uuid.size() ? static_cast<unsigned char>(uuid[b]) : 0u);
        order.push_back({prefix, uuid, i});
    }
    std::sort(order.begin(), order.end());
    const std::size_t first = items.size();
    items.reserve(first + order.size());
    // In uuid order the rows lie scattered in memory: the next ones are
    // fetched ahead while this one is copied.
    constexpr std::size_t kAhead = 8;
    auto prefetch = [&](std::size_t at) {
        if (at >= order.size())
            return;
        const ItemMeta* row = rows[order[at].index].get();
        const char* bytes = reinterpret_cast<const char*>(row);
        for (std::size_t offset = 0; offset < sizeof(ItemMeta); offset += 64)
            __builtin_prefetch(bytes + offset);
        __builtin_prefetch(row->uuid.data());
        __builtin_prefetch(row->icon.fav.data());
    };
    for (std::size_t k = 0; k < kAhead; ++k)
        prefetch(k);
    for (std::size_t at = 0; at < order.size(); ++at) {
        prefetch(at + kAhead);
        const SortKey& key = order[at];
        auto& row = rows[key.index];
        NativeItem& item = items.emplace_back();
        // Each row is visited once; unless the caller reads the uuids after
        // this, every text of the row moves over.
        if (takeUuids)
            item.uuid = std::move(row->uuid);
        else
            item.uuid = row->uuid;
        item.teamId = vault->getTeamId();
        item.vaultUuid = vault->getUuid();
        item.title = std::move(row->title);
        item.category = std::move(row->category);
        item.subtitle = std::move(row->subtitle);
        item.favUrl = std::move(favUrlOfRow[key.index]);
        item.icon = iconText(row->icon);
        item.initial = std::move(row->rowTextA);
        item.hash = std::move(row->rowTextB);
        item.favorite = row->favorite;
        item.metaUpdatedAt = static_cast<std::int32_t>(row->meta_updated_at);
        item.fieldUpdatedAt = static_cast<std::int32_t>(row->field_updated_at);
        item.createdAt = static_cast<std::int32_t>(row->created_at);
        item.lastUsed = row->last_used;
        item.usageCount = row->usage_count;
        item.wearable = row->wearable;
        item.trashed = row->trashed;
        item.archived = row->archived;
        item.isReadOnly = readOnly;
    }
    fillOptionalColumns(vault, options, std::span<NativeItem>(items.data() + first, items.size() - first));
}

NativeItemList ItemProcessor::processItemNativeCommand(const std::string& action, const std::string& dataText,
                                                       const std::string& vaultSelector,
                                                       const std::string& teamSelector) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "NATIVE LIST:")
            .append("Ovelin::ItemProcessor::processItemNativeCommand")
            .append(action)
            .append(vaultSelector)
            .append(teamSelector);
    const auto started = std::chrono::steady_clock::now();

    auto& teams = TeamManager::instance();
    const auto vaults = teams.getVaults(vaultSelector, teamSelector);
    const bool single = vaults.size() == 1;
    const nlohmann::json data = nlohmann::json::parse(dataText);
    const ItemListOptions listOptions(data, !single);
    ItemCountOptions countOptions(data, !single);
    const bool isSearch = action == "search_native";
    countOptions.isSearch = isSearch;
    if (!listOptions.filter.empty())
        countOptions.shouldCount = false;
    const bool shouldCount = countOptions.shouldCount;
    const bool excludeReadOnly = data.value("exclude_read_only", false);

    NativeItemList result;
    const bool duplicatesAcrossVaults = !single && listOptions.filter == "duplicate";
    const bool countIdentical = !single && listOptions.filter.empty() && shouldCount;

    VaultRows working;
    if (duplicatesAcrossVaults || countIdentical) {
        std::string team = teamSelector;
        if (team == "all-teams") {
            const auto known = teams.getAllTeamIds();
            team = known.size() == 1 ? known.front() : "local";
        }
        working = listDuplicateItemsAcrossVaults(action, result.counts, listOptions, countOptions, team);
    }
    // The entries of the whole vault and of a one-pass search are made
    // straight from the item rows; gathered[i] holds those of working[i]
    // (null: its rows are read as summaries). What the counts look at comes
    // from the same rows.
    const bool direct = !listOptions.countOnly;
    std::vector<std::unique_ptr<GatheredRows>> gathered(working.size());
    std::unordered_map<const Vault*, std::int32_t> knownUserItems;
    if (!duplicatesAcrossVaults) {
        if (action == "list_native") {
            for (const auto& vault : vaults) {
                auto rows = direct && !data.contains("filter")
                                ? gatherActiveRows(vault, listOptions, shouldCount)
                                : nullptr;
                if (rows)
                    knownUserItems[vault.get()] = rows->titledRows();
                working.emplace_back(vault,
                                     rows ? rows->takeCountedRows() : fillItemsListForVault(vault, data));
                gathered.push_back(std::move(rows));
            }
        } else if (isSearch) {
            for (const auto& vault : vaults) {
                if (excludeReadOnly && vault->isReadOnly())
                    continue;
                // A view (a folder, the trash, an audit group...) narrows the search first.
                const bool inView = !listOptions.filter.empty();
                auto rows = direct && !inView ? gatherSearchRows(vault, listOptions, shouldCount) : nullptr;
                working.emplace_back(vault, rows ? rows->takeCountedRows()
                                            : inView
                                                ? VaultSearch::getSearchItemMetas(*vault, listOptions, data)
                                                : searchVault(vault, listOptions));
                gathered.push_back(std::move(rows));
            }
        }
    }

    for (std::size_t i = 0; i < working.size(); ++i) {
        auto& [vault, rows] = working[i];
        if (!vault->isOpen())
            continue;
        ItemCounts vaultCounts;
        if (shouldCount) {
            vaultCounts = gathered[i] && gathered[i]->tallied()
                              ? countActiveRows(vault, gathered[i]->tally(), countOptions)
                              : countListedItems(vault, rows, isSearch, countOptions);
            vaultCounts.add(action == "list_native"
                                ? countVaultBuckets(vault, countOptions)
                                : countListedBuckets(vault, rows, listOptions, countOptions));
            result.counts.add(vaultCounts);
        }
        if (single && !isSearch) {
            std::int32_t strength = 0;
            if (ItemCommandServices::hooks().vaultPasswordStrength)
                strength =
                    ItemCommandServices::hooks().vaultPasswordStrength(vault->getUuid(), vault->getTeamId());
            result.vaultPasswordStrengthScore = std::min(result.vaultPasswordStrengthScore, strength);
            result.healthScore =
                ItemCounts::healthScore(vaultCounts, static_cast<float>(strength), vaultCounts.identical);
        }
        if (listOptions.countOnly)
            continue;
        if (gathered[i]) {
            const bool readOnly = vault->isReadOnly();
            const std::size_t first = gathered[i]->appendTo(*vault, readOnly, result.items);
            gathered[i].reset();
            fillOptionalColumns(
                vault, listOptions,
                std::span<NativeItem>(result.items.data() + first, result.items.size() - first));
        } else {
            // The rows are read again only for the folder counts.
            appendNativeItems(vault, rows, listOptions, result.items, !shouldCount);
        }
    }

    if (!single && !isSearch) {
        float meanStrength = 0.0f;
        if (!vaults.empty() && ItemCommandServices::hooks().vaultPasswordStrength) {
            std::int32_t sum = 0;
            for (const auto& vault : vaults)
                sum +=
                    ItemCommandServices::hooks().vaultPasswordStrength(vault->getUuid(), vault->getTeamId());
            meanStrength = static_cast<float>(sum) / static_cast<float>(vaults.size());
        }
        const std::int32_t identicalSum = countIdenticalAcrossVaults(teamSelector, vaults);
        result.healthScore = ItemCounts::healthScore(result.counts, meanStrength, identicalSum);
    }
    if (countOptions.totalItems)
        result.counts.userItems = countUserItemsKnowing(knownUserItems);
    if (shouldCount)
        result.counts.add(countFolderItems(countOptions, vaults, working));

    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    if (elapsed > 50 && Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "NATIVE LIST:")
            .append("TOTAL TIME TAKEN: ")
            .append(elapsed)
            .append("ms for ")
            .append(result.items.size());
    return result;
}

} // namespace Ovelin
