#include "items/ItemManager.h"

#include "items/ItemSql.h"
#include "vault/SqlStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace Ovelin {

using ItemSql::logDebug;

namespace {

constexpr const char* kContext = "ItemManager";

void sortUnique(std::vector<std::string>& list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

// Words of a search text: cut at every blank; a blank at the end adds none.
std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::string current;
    for (char c : text) {
        if (c == ' ') {
            words.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        words.push_back(current);
    return words;
}

std::string stateFilter(int trashed, int archived, bool searchAll, bool itemPrefix) {
    std::string filter;
    if (trashed != 0)
        filter += (itemPrefix ? " and item.trashed= " : " AND trashed = ") + std::to_string(trashed);
    if (archived != 0)
        filter += (itemPrefix ? " and item.archived=" : " AND archived = ") + std::to_string(archived);
    if (trashed == 0 && archived == 0 && !searchAll)
        filter +=
            itemPrefix ? " and item.trashed = 0 and item.archived = 0" : " AND trashed = 0 AND archived = 0";
    return filter;
}

// The test of one word in the readable texts of an item row and its fields
// (all but passwords and hidden fields), the word bound as ?1.
std::string readableTextCondition(bool fieldScope, bool skipSensitive) {
    // The cheap column tests stand first so the substring test runs only
    // on the rows that can match; the item's own texts are tested before
    // its uuid is looked up among the matching fields.
    std::string sql = "(title REGEXP ?1 OR note REGEXP ?1 OR uuid = ?1 OR uuid IN (SELECT item_uuid FROM "
                      "itemfield WHERE deleted=0";
    sql += fieldScope ? " AND type NOT LIKE '.%'" : " AND item_field_uid NOT BETWEEN 4000 AND 4999";
    if (skipSensitive)
        sql += " AND sensitive=0";
    sql += fieldScope
               ? " AND ((type NOT LIKE '%password' AND value REGEXP ?1) OR label REGEXP ?1)"
               : " AND ((type NOT LIKE '%password' AND type NOT LIKE '.%' AND value REGEXP ?1) OR label "
                 "REGEXP ?1)";
    sql += "))";
    return sql;
}

// A set of uuids, each with a mark. A short search text finds a good part of
// a large vault, so the set keeps its texts in one buffer and its entries in
// an open table of their hashes instead of a node per uuid.
class MarkedUuids {
public:
    void add(std::string_view uuid) {
        const std::size_t hash = std::hash<std::string_view>()(uuid);
        if (find(uuid, hash) != kNone)
            return;
        if ((m_entries.size() + 1) * 2 > m_slots.size())
            rehash(std::max<std::size_t>(64, m_slots.size() * 2));
        m_entries.push_back({hash, m_texts.size(), uuid.size(), false});
        m_texts.append(uuid);
        place(m_entries.size() - 1);
    }

    void mark(std::string_view uuid) {
        if (const std::size_t at = find(uuid, std::hash<std::string_view>()(uuid)); at != kNone)
            m_entries[at].marked = true;
    }

    std::vector<std::string> unmarked() const {
        std::vector<std::string> uuids;
        for (const auto& entry : m_entries)
            if (!entry.marked)
                uuids.emplace_back(text(entry));
        return uuids;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    struct Entry {
        std::size_t hash;
        std::size_t at;
        std::size_t size;
        bool marked;
    };

    std::string_view text(const Entry& entry) const {
        return std::string_view(m_texts).substr(entry.at, entry.size);
    }

    std::size_t find(std::string_view uuid, std::size_t hash) const {
        if (m_slots.empty())
            return kNone;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const std::size_t at = m_slots[slot];
            if (at == kNone)
                return kNone;
            if (m_entries[at].hash == hash && text(m_entries[at]) == uuid)
                return at;
        }
    }

    void place(std::size_t at) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t slot = m_entries[at].hash & mask;
        while (m_slots[slot] != kNone)
            slot = (slot + 1) & mask;
        m_slots[slot] = at;
    }

    void rehash(std::size_t size) {
        m_slots.assign(size, kNone);
        for (std::size_t at = 0; at < m_entries.size(); ++at)
            place(at);
    }

    std::string m_texts;
    std::vector<Entry> m_entries;
    std::vector<std::size_t> m_slots;
};

} // namespace

std::string ItemManager::onePassSearchSql(const char* columns, int mode, bool skipSensitive) {
    return std::string("select ") + columns + " from item where " +
           (mode == 0 ? std::string("title REGEXP ?1") : readableTextCondition(false, skipSensitive)) +
           " and deleted=0";
}

std::vector<std::string> ItemManager::onePassExtraHits(const std::string& text, int mode) const {
    std::vector<std::string> extra;
    if (mode != 1)
        return extra;
    auto attachments = findItemUUIdsHavingTextInAttachmentName(text, 0, 0);
    auto passkeys = findItemUUIdsMatchingPasskeyFields(text, 0, 0);
    sortUnique(attachments);
    sortUnique(passkeys);
    std::set_union(attachments.begin(), attachments.end(), passkeys.begin(), passkeys.end(),
                   std::back_inserter(extra));
    return extra;
}

bool ItemManager::searchItemMetasInOnePass(const std::string& text, int mode, bool skipSensitive,
                                           std::vector<std::unique_ptr<ItemMeta>>& rows) const {
    // One word of titles or readable texts: the rows are read by the search
    // itself. Several words, and passwords, are searched by uuid first.
    if (text.empty() || text.find(' ') != std::string::npos || (mode != 0 && mode != 1))
        return false;
    const std::vector<std::string> extra = onePassExtraHits(text, mode);
    const std::string sql = onePassSearchSql(
        "NULL,uuid,created_at,meta_updated_at,field_updated_at,title,subtitle,NULL,icon,favorite,trashed,"
        "archived,deleted,auto_submit,NULL,category,template,wearable,usage_count,last_used",
        mode, skipSensitive);
    std::vector<std::unique_ptr<ItemMeta>> found;
    std::unordered_map<std::string, IconData> icons;
    const std::string error = readRows(
        sql, {text}, [&](SqlStatement& row) { found.push_back(itemMetaFromRow(row.get(), &icons)); });
    if (!error.empty()) {
        logDebug(kContext, {"ERROR while preparing query of searchForWord()", "438", error});
        found.clear();
    }
    // The attachment and passkey hits the texts did not find.
    if (!extra.empty()) {
        std::vector<std::string> have;
        have.reserve(found.size());
        for (const auto& row : found)
            have.push_back(row->uuid);
        std::sort(have.begin(), have.end());
        std::vector<std::string> missing;
        std::set_difference(extra.begin(), extra.end(), have.begin(), have.end(),
                            std::back_inserter(missing));
        auto more = getActiveItemMetasForUuids(missing, false);
        std::move(more.begin(), more.end(), std::back_inserter(found));
    }
    std::sort(found.begin(), found.end(),
              [](const std::unique_ptr<ItemMeta>& a, const std::unique_ptr<ItemMeta>& b) {
                  return a->uuid < b->uuid;
              });
    rows = std::move(found);
    return true;
}

bool ItemManager::visitItemRowsInOnePass(const std::string& text, int mode, bool skipSensitive,
                                         const ItemRowVisitor& visit) const {
    if (text.empty() || text.find(' ') != std::string::npos || (mode != 0 && mode != 1))
        return false;
    if (mode == 0) {
        const std::string error = visitItemRows("title REGEXP ?1 and deleted=0", {text}, visit);
        if (!error.empty())
            logDebug(kContext, {"ERROR while preparing query of searchForWord()", "438", error});
        return true;
    }
    // The same hits as the readable-text condition, found without letting
    // SQLite gather the matching fields into a temporary index (a short word
    // matches most fields, and filling that index cost more than the rest of
    // the search): the items whose fields match are gathered here, the item
    // rows whose own texts match are read, and the rest of the gathered items
    // are read by uuid.
    // Every gathered uuid once, marked once its row is read.
    MarkedUuids gathered;
    std::string sql =
        "SELECT item_uuid FROM itemfield WHERE deleted=0 AND item_field_uid NOT BETWEEN 4000 AND "
        "4999";
    if (skipSensitive)
        sql += " AND sensitive=0";
    sql += " AND ((type NOT LIKE '%password' AND type NOT LIKE '.%' AND value REGEXP ?1) OR label REGEXP ?1)";
    std::string error = readRows(sql, {text}, [&](SqlStatement& row) {
        if (const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(row.get(), 0)))
            gathered.add(
                std::string_view(chars, static_cast<std::size_t>(sqlite3_column_bytes(row.get(), 0))));
    });
    const std::vector<std::string> extra = onePassExtraHits(text, mode);
    for (const auto& uuid : extra)
        gathered.add(uuid);
    if (error.empty())
        error = visitItemRows("(title REGEXP ?1 OR note REGEXP ?1 OR uuid = ?1) and deleted=0", {text},
                              [&](const ItemRowView& row) {
                                  gathered.mark(row.uuid);
                                  visit(row);
                              });
    std::vector<std::string> missing;
    if (!error.empty()) {
        // Where the texts cannot be searched, only the attachment and
        // passkey hits are found.
        logDebug(kContext, {"ERROR while preparing query of searchForWord()", "438", error});
        missing = extra;
    } else {
        missing = gathered.unmarked();
    }
    ItemSql::forEachSlice(missing, [&](const std::vector<std::string>& slice) {
        const std::string sliceError = visitItemRows(
            "uuid in (" + ItemSql::placeholders(slice.size()) + ") and deleted=0", slice, visit);
        if (!sliceError.empty())
            logDebug(kContext, {"Error while preparing query of getting items ", "417", sliceError});
        return true;
    });
    return true;
}

std::vector<std::string> ItemManager::searchForWord(const std::string& sql, const std::string& word,
                                                    const std::vector<std::string>& uuids) const {
    std::vector<std::string> texts{word};
    texts.insert(texts.end(), uuids.begin(), uuids.end());
    std::vector<std::string> hits;
    const std::string error = readRows(sql, texts, [&](SqlStatement& row) { hits.push_back(row.text(0)); });
    if (!error.empty())
        logDebug(kContext, {"ERROR while preparing query of searchForWord()", "438", error});
    return hits;
}

std::vector<std::string> ItemManager::findItemUUIdsHavingTextInAttachmentName(const std::string& pattern,
                                                                              int trashed,
                                                                              int archived) const {
    std::vector<std::string> result;
    const std::string sql = "select DISTINCT T_Att.item_uuid from attachment AS T_Att, item AS T_Item  where "
                            "T_Att.item_uuid= T_Item.uuid AND T_Item.archived=" +
                            std::to_string(archived) +
                            " AND T_Item.deleted = 0 AND T_Item.trashed =" + std::to_string(trashed) +
                            " AND name REGEXP ? AND T_Att.deleted= 0";
    const std::string error =
        readRows(sql, {pattern}, [&](SqlStatement& row) { result.push_back(row.text(0)); });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of findItemUUIdsHavingTextInAttachmentName", error});
    return result;
}

std::vector<std::string> ItemManager::findItemUUIdsMatchingPasskeyFields(const std::string& pattern,
                                                                         int trashed, int archived) const {
    std::vector<std::string> result;
    const std::string sql =
        "select DISTINCT T_Passkeys.item_uuid from passkeys AS T_Passkeys, item AS T_Item  where "
        "T_Passkeys.item_uuid= T_Item.uuid AND T_Item.archived=" +
        std::to_string(archived) + " AND T_Item.deleted = 0 AND T_Item.trashed =" + std::to_string(trashed) +
        " AND ( label REGEXP ? OR user_display_name REGEXP ? ) AND  T_Passkeys.deleted= 0 AND  "
        "T_Passkeys.trashed= 0";
    const std::string error =
        readRows(sql, {pattern, pattern}, [&](SqlStatement& row) { result.push_back(row.text(0)); });
    if (!error.empty())
        logDebug(kContext, {"Error while preparing query of findItemUUIdsMatchingPasskeyFields", error});
    return result;
}

std::vector<std::string> ItemManager::searchItems(std::string text, int mode, bool skipSensitive,
                                                  std::vector<std::string> uuids, bool fieldScope,
                                                  int trashed, int archived, bool searchAll) const {
    std::vector<std::string> result;
    if (text.empty() || (!searchAll && uuids.empty()) || mode < 0 || mode > 2)
        return result;
    // The regexp function is a literal substring test, so a "%" in the text
    // is matched as itself.
    // A list longer than a statement can bind is applied to the hits instead.
    std::unordered_set<std::string> allowed;
    if (uuids.size() > ItemSql::kMaxListValues) {
        allowed.insert(uuids.begin(), uuids.end());
        uuids.clear();
    }
    auto isAllowed = [&](const std::string& uuid) { return allowed.empty() || allowed.count(uuid) != 0; };
    const std::string uuidCondition =
        uuids.empty() ? std::string() : " AND uuid IN (" + ItemSql::placeholders(uuids.size()) + ")";

    if (mode == 2) {
        std::string sql =
            "select item.uuid,item.key,itemfield.value from item,itemfield where item.deleted=0 and "
            "item.uuid = itemfield.item_uuid and itemfield.type like '%password' and itemfield.value != "
            "'' and itemfield.deleted = 0";
        if (skipSensitive)
            sql += " and itemfield.sensitive=0";
        sql += stateFilter(trashed, archived, searchAll, true);
        if (!uuids.empty())
            sql += " and item.uuid IN (" + ItemSql::placeholders(uuids.size()) + ")";
        const std::string error = readRows(sql, uuids, [&](SqlStatement& row) {
            const std::string uuid = row.text(0);
            if (!isAllowed(uuid) || std::find(result.begin(), result.end(), uuid) != result.end())
                return;
            SecureMemory::ByteArray key(row.blobData(1), row.blobLength(1));
            auto plain = ItemSql::openHex(row.text(2), &key, uuid);
            if (!plain) {
                logDebug(kContext, {lastError});
                return;
            }
            if (plain->size() >= text.size() &&
                plain->find(text.c_str(), 0, text.size()) != secure_string::npos)
                result.push_back(uuid);
        });
        if (!error.empty())
            logDebug(kContext, {"Error while preparing query of gettings items ", "1327", error});
        return result;
    }

    const std::string filter = stateFilter(trashed, archived, searchAll, false);
    std::string sql;
    if (mode == 0) {
        sql = "select DISTINCT uuid from item where title REGEXP ?  and deleted=0 " + filter + uuidCondition;
    } else {
        sql = "SELECT uuid FROM item WHERE " + readableTextCondition(fieldScope, skipSensitive) +
              " AND deleted=0" + filter + uuidCondition;
    }

    std::vector<std::string> extra;
    if (mode == 1) {
        auto attachments = findItemUUIdsHavingTextInAttachmentName(text, trashed, archived);
        auto passkeys = findItemUUIdsMatchingPasskeyFields(text, trashed, archived);
        sortUnique(attachments);
        sortUnique(passkeys);
        std::set_union(attachments.begin(), attachments.end(), passkeys.begin(), passkeys.end(),
                       std::back_inserter(extra));
        if (!uuids.empty()) {
            std::vector<std::string> listed = uuids;
            sortUnique(listed);
            std::vector<std::string> kept;
            std::set_intersection(extra.begin(), extra.end(), listed.begin(), listed.end(),
                                  std::back_inserter(kept));
            extra = std::move(kept);
        }
        std::erase_if(extra, [&](const std::string& uuid) { return !isAllowed(uuid); });
    }

    bool first = true;
    for (const auto& word : splitWords(text)) {
        std::vector<std::string> hits = searchForWord(sql, word, uuids);
        std::erase_if(hits, [&](const std::string& uuid) { return !isAllowed(uuid); });
        hits.insert(hits.end(), extra.begin(), extra.end());
        sortUnique(hits);
        if (first) {
            result = std::move(hits);
            first = false;
        } else {
            std::vector<std::string> both;
            std::set_intersection(result.begin(), result.end(), hits.begin(), hits.end(),
                                  std::back_inserter(both));
            result = std::move(both);
        }
        if (result.empty())
            break;
    }
    return result;
}

} // namespace Ovelin
