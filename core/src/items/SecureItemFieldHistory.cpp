#include "items/SecureItemFieldHistory.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace Ovelin {

namespace {

// The whole value, so that values differing only after a NUL byte stay apart.
std::string_view textOf(const SecureItemFieldHistory& entry) {
    return entry.value ? std::string_view(entry.value->data(), entry.value->size()) : std::string_view();
}

bool before(const std::shared_ptr<SecureItemFieldHistory>& a,
            const std::shared_ptr<SecureItemFieldHistory>& b) {
    if (a->updated_at != b->updated_at)
        return a->updated_at < b->updated_at;
    return textOf(*a) < textOf(*b);
}

bool same(const std::shared_ptr<SecureItemFieldHistory>& a,
          const std::shared_ptr<SecureItemFieldHistory>& b) {
    return a->updated_at == b->updated_at && textOf(*a) == textOf(*b);
}

} // namespace

FieldHistoryList mergeFieldHistory(FieldHistoryList& first, FieldHistoryList& second) {
    // A null entry carries nothing to merge.
    auto dropNull = [](FieldHistoryList& list) {
        list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
    };
    dropNull(first);
    dropNull(second);
    std::stable_sort(first.begin(), first.end(), before);
    std::stable_sort(second.begin(), second.end(), before);
    FieldHistoryList merged;
    merged.reserve(first.size() + second.size());
    std::merge(first.begin(), first.end(), second.begin(), second.end(), std::back_inserter(merged), before);
    merged.erase(std::unique(merged.begin(), merged.end(), same), merged.end());
    return merged;
}

} // namespace Ovelin
