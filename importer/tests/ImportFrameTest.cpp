#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "framework/CsvReader.h"
#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"

using namespace Ovelin;
using nlohmann::json;

namespace {

JsonValue item(const std::string& title) {
    JsonObject o;
    o["title"] = title;
    o["fields"] = JsonValue();
    return JsonValue(std::move(o));
}

TEST(ImportFrameTest, FailedItemIsLoggedAndOthersKeepTheirNumbers) {
    ImportFrame frame;
    std::string doc = frame.run([&] {
        frame.item({"one", 1}, [] { return item("one"); });
        frame.item({"two", 2}, [&]() -> JsonValue {
            frame.currentField = "Password";
            throw std::out_of_range("index out of range");
        });
        frame.item({"three", 3}, [] { return item("three"); });
    });
    EXPECT_EQ(doc.rfind("{\"error\":false,\"folders\":[],\"importLogs\":", 0), 0u);
    auto j = json::parse(doc);
    EXPECT_EQ(j["items"].size(), 2u);
    EXPECT_EQ(j["items"][1]["title"], "three");
    EXPECT_TRUE(j["items"][0]["fields"].is_null());
    const auto& logs = j["importLogs"];
    EXPECT_EQ(logs["failedItemCount"], 1);
    ASSERT_EQ(logs["itemMetaList"].size(), 3u);
    EXPECT_EQ(logs["itemMetaList"][1],
              json::parse(R"({"success":false,"title":"two","itemNumber":2,"fields":"Password"})"));
    EXPECT_FALSE(logs["itemMetaList"][2].contains("fields"));
    EXPECT_EQ(logs["itemMetaList"][2]["itemNumber"], 3);
}

TEST(ImportFrameTest, NoRowsGiveNullMetaList) {
    ImportFrame frame;
    EXPECT_EQ(
        frame.run([] {}),
        R"({"error":false,"folders":[],"importLogs":{"failedItemCount":0,"itemMetaList":null},"items":[]})");
    ImportFrame plain(ImportFrame::Logs::Without);
    EXPECT_EQ(plain.run([] {}), R"({"error":false,"folders":[],"items":[]})");
}

TEST(ImportFrameTest, WholeImportFailureWritesTheFailureDocumentItself) {
    struct Case {
        std::function<void()> fail;
        std::string details;
        std::string message;
    };
    const Case cases[] = {
        {[] { throw TextFailure("Use: -ty login/creditcard/note/other"); },
         "\"Use: -ty login/creditcard/note/other\"", "Use: -ty login/creditcard/note/other"},
        {[] { throw CsvParseError(CsvParseError::Kind::FieldCount, 3, 3, 1); },
         R"({"StartLine":3,"Line":3,"Column":1,"Err":{}})", "record on line 3: wrong number of fields"},
        {[] { throw std::out_of_range("index out of range [0] with length 0"); }, "{}",
         "index out of range [0] with length 0"},
        {[] { throw EndOfFileFailure(); }, "{}", "EOF"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        ImportFrame frame;
        frame.setOutput(out);
        std::string result = frame.run([&] {
            frame.addItem(item("before"));
            c.fail();
        });
        EXPECT_EQ(result, "");
        JsonValue msg(c.message);
        EXPECT_EQ(out.str(), "{\"details\":" + c.details +
                                 ",\"error\":true,\"folders\":[],\"items\":[{\"fields\":null,"
                                 "\"title\":\"before\"}],\"message\":\"" +
                                 c.message + "\"}\n");
    }
}

} // namespace
