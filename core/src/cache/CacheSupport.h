#pragma once

#include "cache/CacheTypes.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Ovelin {

class SafeQL;

// Small pieces the cache stores and managers share.
namespace CacheSupport {

// The secure-settings connection; throws while the store is closed.
SafeQL& settingsDatabase();

// One Debug line, written only when Debug logging is on.
void logDebug(const std::string& context, const std::string& text);

// True when autofill matches by host name rather than registrable domain.
bool matchesHostName();

// Appends the item to the list of key, starting the list when it is new.
void appendItem(CacheListMap& map, const std::string& key, const std::string& itemUuid);

// Files the item under the URL's host or registrable domain and, when that
// text begins with "www.", also under the text without that prefix.
void addItemForUrl(CacheListMap& map, const std::string& itemUuid, const std::string& url, bool hostName);

// Parses a stored or given uuid list. A text that is not a JSON array (a row
// damaged outside this program) reads as the empty list, so one bad row can
// neither stop a fill nor fail an item write; it is rewritten on the next merge.
nlohmann::json parseList(const std::string& text);
// stored followed by the elements of added it lacks, each once, compact.
std::string mergeLists(const std::string& stored, const std::string& added);
// stored without the elements of removed, compact ("[]" when nothing is left).
std::string subtractLists(const std::string& stored, const std::string& removed);

// "(?,?,?)" for count parameters.
std::string inList(std::size_t count);

// Runs fn on consecutive parts of the list, small enough that an IN list of
// one bound parameter per element stays within SQLite's parameter limit.
template <class Fn> void forEachChunk(const std::vector<std::string>& list, Fn&& fn) {
    constexpr std::size_t kChunk = 500;
    for (std::size_t start = 0; start < list.size(); start += kChunk) {
        const std::size_t end = std::min(list.size(), start + kChunk);
        fn(std::vector<std::string>(list.begin() + static_cast<std::ptrdiff_t>(start),
                                    list.begin() + static_cast<std::ptrdiff_t>(end)));
    }
}

// Lowercase hex SHA-1 of the text; empty for an empty text.
std::string sha1Hex(std::string_view text);
// First five characters of sha1Hex.
std::string passwordPrefix(std::string_view password);

// Held across every read-merge-write of a domain or package row, so that a
// background fill and an item write never overwrite each other's merge.
std::recursive_mutex& mergeMutex();

} // namespace CacheSupport
} // namespace Ovelin
