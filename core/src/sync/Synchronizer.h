#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sync/SyncTable.h"

struct sqlite3;

namespace Ovelin {

class Vault;
struct VaultIdentity;

// A list entry of the list merge: a row's key and its update time.
struct SyncMeta {
    std::string uuid;
    std::uint64_t updated_at = 0;
};

// Merges two open vault databases into each other, table by table, inside
// one transaction per database. Afterwards every row key of a merged table
// exists in both vaults, and where the two held different versions both hold
// the newer one. Made for one merge and discarded afterwards.
//
// The first vault is a working copy of the local vault (the counters of the
// result describe changes made to it); the second is the downloaded copy or
// the vault file being imported. The caller hands over vault objects nothing
// else uses during the merge.
class Synchronizer {
public:
    // Result codes of a table step; the driver ORs them.
    static constexpr int kNothingWritten = 1;
    static constexpr int kSecondChanged = 2;
    static constexpr int kFirstChanged = 4;
    static constexpr int kBothChanged = 8;
    static constexpr int kFailed = 16;

    // firstVaultFolder holds the external attachment files of the first side
    // and ends with a path separator.
    Synchronizer(std::shared_ptr<Vault> first, std::shared_ptr<Vault> second, std::string firstVaultFolder);
    ~Synchronizer();
    Synchronizer(const Synchronizer&) = delete;
    Synchronizer& operator=(const Synchronizer&) = delete;

    // The whole merge; the result record as compact JSON text.
    std::string sync();

private:
    // Both databases, index 0 the first vault and 1 the second.
    sqlite3* db(int side) const { return m_db[side]; }
    std::string mergeOpenDatabases();

    // Table steps, in the order the driver runs them.
    int syncItemTable();
    int syncItemFieldTable();
    int syncFoldersTable();
    int syncFolderItemsTable();
    int syncCustomIconsTable();
    int syncCategoryTable();
    int syncTemplatesTable();
    int syncPSKTable();
    int syncPasswordHistoryTable();
    int syncPasskeysTable();
    int syncLogsTable();
    int syncVaultSharingTable();
    int syncVpUploadStatusTable();
    int syncTeamSecondaryVaultsTable();
    int syncTeamSharedVaultsTable();
    int syncTeamLockedVaultsTable();
    int syncTeamVaults(const char* context, const char* name, bool shared);
    int syncUserKeysTable();
    int syncAttachmentTable(std::vector<std::string>& download, std::vector<std::string>& upload);

    // The list merge: the list query selects the key columns and the update
    // time of every row ordered by time. For a pair, newer is the side whose
    // row is newer; for a one-side row, side is the side that has it. The
    // callbacks write; a pair callback answering false leaves the pair in the
    // lists (the rows were not readable).
    struct ListEntry {
        std::vector<std::string> key;
        std::uint64_t updatedAt = 0;
        // The columns the list query selects after the update time.
        std::vector<std::string> rest;
        std::vector<std::int64_t> restNumbers;
    };
    // Answers the sides it changed (bit 1 the first, bit 2 the second), or -1
    // to leave both entries in their lists. newer is -1 for equal times.
    using PairWriter = std::function<int(const ListEntry& first, const ListEntry& second, int newer)>;
    // Answers whether the other side counts as changed.
    using SideWriter = std::function<bool(const ListEntry& entry, int side)>;
    using RowTransform = std::function<bool(SyncRow& row, int from)>;
    // clampSecond reads a negative update time of the second list as 0.
    int listMerge(const char* context, const std::string& listQuery, std::size_t keyCount,
                  const PairWriter& writePair, const SideWriter& writeOneSide, bool clampSecond = false);
    std::vector<ListEntry> readList(int side, const char* context, const std::string& listQuery,
                                    std::size_t keyCount, bool& ok, bool clamp = false);
    // The list merge over a whole-row table: the newer row is written over
    // the older one, a one-side row inserted into the other vault.
    // transform may alter a row crossing from side `from`, or answer false to
    // keep it back.
    int plainListMerge(const char* context, const SyncTable& table, const std::string& listQuery,
                       const RowTransform& transform = {});

    // Keyed merge of a table whose rows are replaced whole: each side gets
    // the rows it lacks or holds with a smaller update time; the first
    // side's rows are written first, the second's only when that succeeded.
    int keyedMerge(const char* context, const SyncTable& table, const RowTransform& transform = {});
    static int codeFor(bool firstChanged, bool secondChanged);

    std::shared_ptr<Vault> m_first;
    std::shared_ptr<Vault> m_second;
    std::string m_folder;
    sqlite3* m_db[2] = {nullptr, nullptr};

    std::int32_t m_itemAddedCount = 0;
    std::int32_t m_itemDeletedCount = 0;
    std::int32_t m_itemModifiedCount = 0;
    std::int32_t m_attAddedCount = 0;
    std::int32_t m_attDeletedCount = 0;
    std::int32_t m_attModifiedCount = 0;
};

} // namespace Ovelin
