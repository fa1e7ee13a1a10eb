#include "utils/FavUrlResults.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Ovelin;

namespace {

class RecordingStore : public IFavUrlStore {
public:
    bool answer = true;
    int calls = 0;
    std::vector<FavUrlRow> rows;
    bool addOrUpdateFavUrls(const std::vector<FavUrlRow>& given) override {
        ++calls;
        rows = given;
        return answer;
    }
};

TEST(FavUrlResultsTest, RowsCarryTheStatusOfTheirGroupInGroupOrder) {
    FavUrlLookupResult result;
    result.found = {{"a.example", "https://a.example/icon.png"}, {"b.example", "https://b.example/i.ico"}};
    result.pending = {{"c.example", ""}};
    result.missing = {{"d.example", ""}, {"e.example", "unused"}};

    RecordingStore store;
    EXPECT_TRUE(storeFavUrlResults(store, result));
    ASSERT_EQ(store.calls, 1);
    ASSERT_EQ(store.rows.size(), 5u);
    // Groups keep their order; inside a group any order is fine.
    const std::vector<std::int32_t> statuses = {store.rows[0].status, store.rows[1].status,
                                                store.rows[2].status, store.rows[3].status,
                                                store.rows[4].status};
    EXPECT_EQ(statuses, (std::vector<std::int32_t>{1, 1, 0, -1, -1}));
    EXPECT_NE(std::find(store.rows.begin(), store.rows.end(), FavUrlRow{"e.example", "unused", -1}),
              store.rows.end());
    EXPECT_NE(std::find(store.rows.begin(), store.rows.end(),
                        FavUrlRow{"a.example", "https://a.example/icon.png", 1}),
              store.rows.end());
    EXPECT_EQ(store.rows[2], (FavUrlRow{"c.example", "", 0}));
}

TEST(FavUrlResultsTest, StoreAnswerIsPassedOnAlsoForAnEmptyResult) {
    RecordingStore store;
    store.answer = false;
    EXPECT_FALSE(storeFavUrlResults(store, FavUrlLookupResult{}));
    EXPECT_EQ(store.calls, 1);
    EXPECT_TRUE(store.rows.empty());
}

} // namespace
