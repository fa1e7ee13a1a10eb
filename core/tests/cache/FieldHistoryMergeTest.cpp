#include "items/SecureItemFieldHistory.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Ovelin;

namespace {

using Plain = std::vector<std::pair<std::uint64_t, std::string>>;

FieldHistoryList make(const Plain& entries) {
    FieldHistoryList list;
    for (const auto& [time, value] : entries) {
        auto entry = std::make_shared<SecureItemFieldHistory>();
        entry->updated_at = time;
        entry->value = SecureMemory::makeSecureString(value.c_str());
        list.push_back(std::move(entry));
    }
    return list;
}

Plain plain(const FieldHistoryList& list) {
    Plain out;
    for (const auto& entry : list)
        out.emplace_back(entry->updated_at, entry->value->c_str());
    return out;
}

} // namespace

TEST(FieldHistoryMergeTest, MergesInTimeThenValueOrderWithoutDuplicates) {
    struct Case {
        Plain first, second, merged;
    };
    const Case cases[] = {
        {{{5, "a"}, {3, "b"}}, {{3, "b"}, {5, "c"}}, {{3, "b"}, {5, "a"}, {5, "c"}}},
        {{}, {}, {}},
        {{{9, "x"}, {1, "y"}, {9, "x"}}, {{9, "x"}, {1, "y"}, {9, "x"}}, {{1, "y"}, {9, "x"}}},
        {{{2, "b"}, {2, "B"}}, {{2, "a"}}, {{2, "B"}, {2, "a"}, {2, "b"}}},
        {{}, {{4, "only"}}, {{4, "only"}}},
    };
    for (const auto& c : cases) {
        auto first = make(c.first);
        auto second = make(c.second);
        EXPECT_EQ(plain(mergeFieldHistory(first, second)), c.merged);
    }
}

TEST(FieldHistoryMergeTest, KeepsTheFirstListsEntryAndSharesIt) {
    auto first = make({{7, "same"}});
    auto second = make({{7, "same"}, {8, "later"}});
    const auto merged = mergeFieldHistory(first, second);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged.front(), first.front())
        << "the entry is shared, not copied, and comes from the first list";
    EXPECT_EQ(merged.back(), second.back());
}

TEST(FieldHistoryMergeTest, ValuesDifferingAfterANulByteAreBothKept) {
    auto entry = [](const char* bytes, std::size_t length) {
        auto made = std::make_shared<SecureItemFieldHistory>();
        made->updated_at = 4;
        made->value = SecureMemory::makeSecureString(bytes, length);
        return made;
    };
    FieldHistoryList first{entry("pw\0b", 4)};
    FieldHistoryList second{entry("pw\0a", 4), entry("pw\0b", 4)};
    const auto merged = mergeFieldHistory(first, second);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(std::string(merged[0]->value->data(), merged[0]->value->size()), std::string("pw\0a", 4));
    EXPECT_EQ(merged[1], first.front());
}
