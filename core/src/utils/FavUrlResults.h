#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Ovelin {

// One row of the stored favicon addresses: the website domain, its icon address (possibly
// empty) and the lookup status: 1 found, 0 pending, -1 no icon.
struct FavUrlRow {
    std::string domain;
    std::string url;
    std::int32_t status = 0;

    bool operator==(const FavUrlRow&) const = default;
};

// A parsed answer of the favicon service: domain -> icon address, by outcome.
struct FavUrlLookupResult {
    std::unordered_map<std::string, std::string> found;
    std::unordered_map<std::string, std::string> pending;
    std::unordered_map<std::string, std::string> missing;
};

// Where favicon rows are stored: the favicon controller, which writes them into the secure
// settings (replacing the row of the same domain, stamped with the current time) and
// answers false when that failed.
class IFavUrlStore {
public:
    virtual ~IFavUrlStore() = default;
    virtual bool addOrUpdateFavUrls(const std::vector<FavUrlRow>& rows) = 0;
};

// The rows of a lookup result: the found domains first (status 1), then the pending ones
// (0), then those without an icon (-1).
std::vector<FavUrlRow> favUrlRows(const FavUrlLookupResult& result);

// Hands all rows of the result to the store in one call (also when there are none) and
// passes its answer on.
bool storeFavUrlResults(IFavUrlStore& controller, const FavUrlLookupResult& result);

} // namespace Ovelin
