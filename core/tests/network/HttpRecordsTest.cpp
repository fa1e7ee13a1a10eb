#include "network/HttpRequest.h"
#include "network/HttpResponse.h"

#include <gtest/gtest.h>

using namespace Ovelin;

TEST(HttpRequestTest, FreshRequestHasTheDefaults) {
    const HttpRequest request;
    EXPECT_EQ(request.getMethod(), HttpMethod::GET);
    EXPECT_EQ(request.getSslVersion(), 6);
    EXPECT_TRUE(request.isVerifySsl());
    EXPECT_EQ(request.getTimeout(), -1);
    EXPECT_EQ(request.getConnectTimeout(), -1);
    EXPECT_FALSE(request.isDebug());
    EXPECT_EQ(request.getUserAgent(), "Mozilla/5.0 Ovelin");
    EXPECT_TRUE(request.getHeaders().empty());
    EXPECT_TRUE(request.getCurlOptions().empty());
    EXPECT_TRUE(request.getBody().empty());
    EXPECT_TRUE(request.getFilePath().empty());
    EXPECT_TRUE(request.getPinnedPublicKey().empty());
    EXPECT_EQ(request.toString(), "HttpRequest::\nUrl : \nTimout : -1");
}

TEST(HttpRequestTest, CopiesAreIndependent) {
    HttpRequest request;
    request.setUrl("https://a.example/");
    request.setHeaders({{"Accept", "text/plain"}});
    HttpRequest copy = request;
    request.setUrl("https://b.example/");
    request.setHeaders({});
    EXPECT_EQ(copy.getUrl(), "https://a.example/");
    EXPECT_EQ(copy.getHeaders().at("Accept"), "text/plain");
}

TEST(HttpRequestTest, DebugTextListsBodyTimeoutAndHeadersWithoutSecrets) {
    HttpRequest request;
    request.setUrl("https://h/x");
    request.setBody("{\"name\":\"a\",\"refresh_token\":\"SECRET-R\"}");
    request.setTimeout(5000);
    request.setHeaders({{"Authorization", "Bearer SECRET-A"}});
    EXPECT_EQ(request.toString(), "HttpRequest::\nUrl : https://h/x\nBody : {\"name\":\"a\"}\nTimout : 5000"
                                  "\nHeader : \nAuthorization: <redacted>\n\n");

    request.setHeaders({{"A", "1"}, {"B", "2"}});
    const std::string text = request.toString();
    std::size_t blocks = 0;
    for (std::size_t pos = text.find("\nHeader : \n"); pos != std::string::npos;
         pos = text.find("\nHeader : \n", pos + 1))
        ++blocks;
    EXPECT_EQ(blocks, 2u);
    EXPECT_NE(text.find("\nHeader : \nA: 1\n\n"), std::string::npos);
}

TEST(HttpResponseTest, ErrorRuleBorders) {
    const std::pair<int, bool> cases[] = {{-987, true}, {-1, true},   {0, false},  {1, true},   {99, true},
                                          {100, false}, {399, false}, {400, true}, {599, true}, {600, false}};
    for (const auto& [status, error] : cases)
        EXPECT_EQ(HttpResponse(status, "").hasError(), error) << status;
}

TEST(HttpResponseTest, HeaderLookupIsExactAndTrimmed) {
    HttpResponse response;
    response.setHeaders({{"Content-Type", " text/plain\r"}, {"Old", "x"}});
    EXPECT_EQ(response.getHeader("Content-Type"), "text/plain");
    EXPECT_EQ(response.getHeader("content-type"), "");
    EXPECT_EQ(response.getHeader("Missing"), "");
    response.setHeaders({{"New", "y"}});
    EXPECT_EQ(response.getHeaders().size(), 1u);
    EXPECT_EQ(response.getHeader("Old"), "");
}

TEST(HttpResponseTest, DebugText) {
    HttpResponse empty;
    empty.setUrl("https://h/");
    EXPECT_EQ(empty.toString(), "Http Response String\nUrl : https://h/\nBody : \nHtppStatus Code : 0"
                                "\nIs File object Available : 0\nResponse header size : 0\nDebug Log : "
                                "\n------HEADERS------\n");

    HttpResponse full(404, "{\"access_token\":\"SECRET\",\"error\":\"nope\"}");
    full.setFilePath("/tmp/x");
    full.setHeaders({{"Set-Cookie", " sid=SECRET"}});
    const std::string text = full.toString();
    EXPECT_NE(text.find("\nIs File object Available : 1"), std::string::npos);
    EXPECT_NE(text.find("\nHtppStatus Code : 404"), std::string::npos);
    EXPECT_NE(text.find("\nResponse header size : 1"), std::string::npos);
    EXPECT_NE(text.find("Set-Cookie : <redacted>\n"), std::string::npos);
    EXPECT_NE(text.find("\"error\":\"nope\""), std::string::npos);
    EXPECT_EQ(text.find("SECRET"), std::string::npos);
}
