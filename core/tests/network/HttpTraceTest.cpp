#include "network/HttpClient.h"
#include "network/HttpRedaction.h"

#include <gtest/gtest.h>

#include <string>

using namespace Ovelin;

namespace {

std::string traced(curl_infotype kind, const std::string& chunk) {
    std::string trace;
    std::string data = chunk;
    EXPECT_EQ(HttpClient::debugCallback(nullptr, kind, data.data(), data.size(), &trace), 0);
    return trace;
}

} // namespace

TEST(HttpTraceTest, ChunksAreCleanedAndPrefixed) {
    struct Case {
        curl_infotype kind;
        std::string chunk;
        std::string line;
    };
    const Case cases[] = {
        // JSON secrets: a first member goes with the comma after it, a later one with the comma before it.
        {CURLINFO_DATA_IN, R"({"access_token":"SECRET","token_type":"bearer"})",
         R"(DataIn: {"token_type":"bearer"})"},
        {CURLINFO_DATA_IN, R"({"a":1, "Refresh_TOKEN" : "SECRET"})", R"(DataIn: {"a":1})"},
        {CURLINFO_DATA_IN, R"({"a":1,"nonce":42})", R"(DataIn: {"a":1,"nonce":42})"},
        // An escaped quote does not end the value: nothing of the secret stays.
        {CURLINFO_DATA_IN, R"({"a":1,"id_token":"SEC\"RET"})", R"(DataIn: {"a":1})"},
        {CURLINFO_DATA_OUT, R"({"password":"SECRET","user":"u"})", R"(DataOut: {"user":"u"})"},
        // A value cut off at the end of a chunk is removed to the end.
        {CURLINFO_DATA_IN, R"({"x":"1","access_token":"SECRE)", R"(DataIn: {"x":"1")"},
        // Form bodies and query strings.
        {CURLINFO_DATA_OUT, "grant_type=refresh_token&refresh_token=SECRET&client_id=app",
         "DataOut: grant_type=refresh_token&refresh_token=<redacted>&client_id=app"},
        {CURLINFO_DATA_OUT,
         "code=SECRET&code_verifier=SECRET&client_secret=SECRET&password=SECRET&postcode=1",
         "DataOut: code=<redacted>&code_verifier=<redacted>&client_secret=<redacted>&password=<redacted>"
         "&postcode=1"},
        {CURLINFO_HEADER_IN, "Location: https://app/cb?state=s&code=SECRET\r\n",
         "HeaderIn: Location: https://app/cb?state=s&code=<redacted>"},
        // Headers.
        {CURLINFO_HEADER_IN, "Content-Type: application/json\r\n",
         "HeaderIn: Content-Type: application/json"},
        {CURLINFO_HEADER_IN, "\r\n", "HeaderIn: "},
        {CURLINFO_HEADER_OUT, "POST /t HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer SECRET\r\n\r\n",
         "HeaderOut: Authorization: <redacted>"},
        {CURLINFO_HEADER_OUT, "GET / HTTP/2\r\nhost: h\r\nproxy-authorization: Basic SECRET\r\n\r\n",
         "HeaderOut: Authorization: <redacted>"},
        {CURLINFO_HEADER_OUT, "GET / HTTP/1.1\r\nHost: h\r\nCookie: sid=SECRET\r\nAccept: */*\r\n\r\n",
         "HeaderOut: GET / HTTP/1.1\r\nHost: h\r\nAccept: */*"},
        // Bytes that cannot be shown are masked.
        {CURLINFO_TEXT, "caf\xC3\xA9\x01\tend", "Text: caf...\tend"},
        {CURLINFO_DATA_IN, R"([1,2,])", "DataIn: [1,2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(traced(c.kind, c.chunk), c.line + "\n");
    }
}

TEST(HttpTraceTest, DroppedChunks) {
    const std::pair<curl_infotype, std::string> cases[] = {
        {CURLINFO_HEADER_IN, "Set-Cookie: sid=SECRET; Path=/\r\n"},
        {CURLINFO_HEADER_IN, "set-cookie: x=SECRET\r\n"},
        {CURLINFO_HEADER_IN, "REQUEST-ID: SECRET\r\n"},
        {CURLINFO_HEADER_IN, "WWW-Authenticate: Basic realm=SECRET\r\n"},
        {CURLINFO_HEADER_OUT, "Cookie: a=SECRET\r\n"},
        {CURLINFO_SSL_DATA_IN, "SECRET"},
        {CURLINFO_SSL_DATA_OUT, "SECRET"},
        {CURLINFO_TEXT, ""},
    };
    for (const auto& [kind, chunk] : cases)
        EXPECT_EQ(traced(kind, chunk), "") << chunk;
    std::string data = "x";
    EXPECT_EQ(HttpClient::debugCallback(nullptr, CURLINFO_TEXT, data.data(), data.size(), nullptr), 0);
}

TEST(HttpTraceTest, TidyAndPrintableHelpers) {
    std::string text = R"({ , "a":1 , } [1 ,])";
    HttpClient::tidyJson(text);
    EXPECT_EQ(text, R"({ "a":1 } [1 ])");
    EXPECT_EQ(HttpClient::toPrintable(std::string("a\0b\x7F\xFF\r\n", 7)), "a.b..\r\n");

    // The pair helper used by the log lines of the records.
    EXPECT_EQ(HttpRedaction::redactBody(R"({"access_token":"S","b":2,"client_secret":"S"})"), R"({"b":2})");
    EXPECT_TRUE(HttpRedaction::isRedactedHeaderName(" Proxy-Authorization "));
    EXPECT_FALSE(HttpRedaction::isRedactedHeaderName("Content-Type"));
}
