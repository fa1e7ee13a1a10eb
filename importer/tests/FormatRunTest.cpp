#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "formatframe/DisplayText.h"
#include "formatframe/FormatRun.h"
#include "framework/ImportFailure.h"

namespace Ovelin {
namespace {

using nlohmann::json;

JsonValue itemTitled(const std::string& title) {
    JsonObject item;
    item["title"] = title;
    return JsonValue(std::move(item));
}

// A unit that turns into several items brings all of them or, when it fails, none; the unit after
// it still converts, and the failed unit's log entry names the field being mapped.
TEST(FormatRunTest, UnitOfManyIsAllOrNothing) {
    FormatRun run;
    std::string doc = run.run([&] {
        run.unitOfMany({"first", 1}, [] { return JsonArray{itemTitled("a"), itemTitled("b")}; });
        run.unitOfMany({"second", 2}, [&]() -> JsonArray {
            run.currentField() = "Sex";
            throw ImportFailure("not a text");
        });
        run.unitOfMany({"third", 3}, [&] {
            EXPECT_EQ(run.currentField(), "") << "cleared before each unit";
            return JsonArray{itemTitled("c")};
        });
    });
    json d = json::parse(doc);
    EXPECT_EQ(d["items"], json::parse(R"([{"title":"a"},{"title":"b"},{"title":"c"}])"));
    EXPECT_EQ(d["importLogs"]["failedItemCount"], 1);
    EXPECT_EQ(d["importLogs"]["itemMetaList"], json::parse(R"([
        {"success":true,"title":"first","itemNumber":1},
        {"success":false,"title":"second","itemNumber":2,"fields":"Sex"},
        {"success":true,"title":"third","itemNumber":3}])"));
}

// A title learnt while converting is logged, also when the unit then fails.
TEST(FormatRunTest, UnitWithMetaLogsTheChangedEntry) {
    FormatRun run;
    json d = json::parse(run.run([&] {
        run.unitWithMeta({"", 1}, [](ItemMeta& meta) -> JsonArray {
            meta.title = "Entry read so far";
            throw ImportFailure("bad entry");
        });
    }));
    EXPECT_EQ(d["importLogs"]["itemMetaList"][0]["title"], "Entry read so far");
    EXPECT_EQ(d["items"], json::array());
}

TEST(FormatRunTest, FailureDocumentListsItemsSoFarOrNone) {
    for (auto mode : {FormatRun::ItemsOnFailure::SoFar, FormatRun::ItemsOnFailure::None}) {
        std::ostringstream out;
        FormatRun run(mode);
        run.setOutput(out);
        std::string returned = run.run([&] {
            run.unit({"kept", 1}, [] { return itemTitled("kept"); });
            throw TextFailure("Invalid file format");
        });
        EXPECT_EQ(returned, "");
        std::string printed = out.str();
        ASSERT_FALSE(printed.empty());
        EXPECT_EQ(printed.back(), '\n');
        json d = json::parse(printed);
        EXPECT_EQ(d["error"], true);
        EXPECT_EQ(d["message"], "Invalid file format");
        EXPECT_EQ(d["details"], "Invalid file format");
        EXPECT_EQ(d["items"].size(), mode == FormatRun::ItemsOnFailure::SoFar ? 1u : 0u);
        EXPECT_EQ(d["folders"], json::array());
    }
}

TEST(FormatRunTest, HeldItemsReachAFinishedDocument) {
    FormatRun run(FormatRun::ItemsOnFailure::None);
    json d = json::parse(run.run([&] {
        run.unit({"a", 1}, [] { return itemTitled("a"); });
        EXPECT_EQ(run.itemCount(), 1u);
    }));
    EXPECT_EQ(d["items"], json::parse(R"([{"title":"a"}])"));
}

// Without logs there is no per-item recovery: a failing unit ends the run.
TEST(FormatRunTest, WithoutLogsAFailingUnitEndsTheRun) {
    std::ostringstream out;
    FormatRun run(FormatRun::ItemsOnFailure::SoFar, ImportFrame::Logs::Without);
    run.setOutput(out);
    std::string returned = run.run([&] {
        run.unit({"a", 1}, [] { return itemTitled("a"); });
        run.unit({"b", 2}, []() -> JsonValue { throw ImportFailure("broken card"); });
        ADD_FAILURE() << "the run goes no further";
    });
    EXPECT_EQ(returned, "");
    json d = json::parse(out.str());
    EXPECT_EQ(d["message"], "broken card");
    EXPECT_EQ(d["items"].size(), 1u);
    EXPECT_FALSE(d.contains("importLogs"));
}

TEST(DisplayTextTest, CalendarDatesAreUtcDays) {
    const std::pair<double, const char*> cases[] = {
        {0, "1/1/1970"},          {86400, "2/1/1970"},        {86399.9, "1/1/1970"},
        {-1, "31/12/1969"},       {-0.5, "1/1/1970"},         {631152000, "1/1/1990"},
        {951782400, "29/2/2000"}, {4102444800.0, "1/1/2100"}, {-2208988800.0, "1/1/1900"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(DisplayText::calendarDate(seconds), text) << seconds;
    EXPECT_FALSE(DisplayText::calendarDate(1e300).empty()) << "far-off values still give a text";
}

TEST(DisplayTextTest, NumbersAndMonthYearValues) {
    const std::pair<double, const char*> general[] = {
        {2048, "2048"},     {0, "0"},       {0.0001, "0.0001"}, {0.00001, "1e-05"},
        {999999, "999999"}, {1e6, "1e+06"}, {-2.5, "-2.5"},     {1234567, "1.234567e+06"},
    };
    for (const auto& [value, text] : general)
        EXPECT_EQ(DisplayText::generalNumber(value), text) << value;
    const std::pair<double, const char*> monthYear[] = {
        {202312, "12/2023"}, {199901, "01/1999"}, {20231, "20231"}, {2023, "2023"}, {2023.5, "2023.5"},
    };
    for (const auto& [value, text] : monthYear)
        EXPECT_EQ(DisplayText::monthYear(value), text) << value;
}

} // namespace
} // namespace Ovelin
