#include "utils/FavUrlResults.h"

namespace Ovelin {

std::vector<FavUrlRow> favUrlRows(const FavUrlLookupResult& result) {
    std::vector<FavUrlRow> rows;
    rows.reserve(result.found.size() + result.pending.size() + result.missing.size());
    const std::pair<const std::unordered_map<std::string, std::string>*, std::int32_t> groups[] = {
        {&result.found, 1}, {&result.pending, 0}, {&result.missing, -1}};
    for (const auto& [entries, status] : groups) {
        for (const auto& [domain, url] : *entries) {
            rows.push_back(FavUrlRow{domain, url, status});
        }
    }
    return rows;
}

bool storeFavUrlResults(IFavUrlStore& controller, const FavUrlLookupResult& result) {
    return controller.addOrUpdateFavUrls(favUrlRows(result));
}

} // namespace Ovelin
