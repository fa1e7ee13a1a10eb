#include "sync/clients/WebdavParser.h"
#include "network/HttpResponse.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace Ovelin {
namespace {

using nlohmann::json;

const std::string kAuthText =
    "The request has not been applied because it lacks valid authentication credentials "
    "for the target resource.";
const std::string kMissingText = "Required resource not found";

// One response element of a multistatus answer under the prefix "d".
std::string response(const std::string& href, const std::string& props,
                     const std::string& status = "HTTP/1.1 200 OK") {
    return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + props + "</d:prop><d:status>" +
           status + "</d:status></d:propstat></d:response>";
}

std::string multistatus(const std::string& responses, const std::string& declaration = R"(xmlns:d="DAV:")") {
    return R"(<?xml version="1.0" encoding="utf-8"?><d:multistatus )" + declaration + ">" + responses +
           "</d:multistatus>";
}

std::vector<WebdavEntry> read(const std::string& body, bool expectXml = true) {
    std::vector<WebdavEntry> entries;
    EXPECT_EQ(WebdavParser::readMultistatus(body, entries), expectXml);
    return entries;
}

TEST(WebDAVParserTest, ListingOfAFolderReadsEveryResourceInOrder) {
    const std::string body = multistatus(
        response("/dav/files/anna/", "<d:resourcetype><d:collection/></d:resourcetype>") +
        response("/dav/files/anna/Ovelin/",
                 "<d:creationdate>2023-10-30T08:15:00Z</d:creationdate>"
                 "<d:getlastmodified>Wed, 01 Nov 2023 10:00:00 GMT</d:getlastmodified>"
                 "<d:resourcetype><d:collection/></d:resourcetype><d:getetag>\"5f1\"</d:getetag>") +
        response("/dav/files/anna/notes.txt.bak",
                 "<lp1:getlastmodified xmlns:lp1=\"DAV:\">Wed, 01 Nov 2023 10:00:00 GMT</lp1:getlastmodified>"
                 "<g0:getcontentlength xmlns:g0=\"DAV:\">1024</g0:getcontentlength>"
                 "<oc:fileid xmlns:oc=\"http://owncloud.org/ns\">771</oc:fileid><d:resourcetype/>"));
    const json listing = WebdavParser().parseAdaptor(HttpResponse(207, body), 5);
    ASSERT_EQ(listing["result"], true);
    ASSERT_EQ(listing["meta"].size(), 3u);
    EXPECT_EQ(listing["meta"][0]["name"], "anna");
    EXPECT_EQ(listing["meta"][1], json({{"id", ""},
                                        {"etag", "\"5f1\""},
                                        {"size", 0},
                                        {"modified", 1698832800},
                                        {"revision", "1698832800"},
                                        {"modifiedString", "Wed, 01 Nov 2023 10:00:00 GMT"},
                                        {"created", 1698653700},
                                        {"path", "/dav/files/anna/Ovelin/"},
                                        {"name", "Ovelin"},
                                        {"type", "folder"}}));
    // Property names are matched by what they contain, whatever their prefix.
    const json& file = listing["meta"][2];
    EXPECT_EQ(file["size"], 1024);
    EXPECT_EQ(file["id"], "771");
    EXPECT_EQ(file["revision"], "1698832800");
    EXPECT_EQ(file["type"], "file");
    EXPECT_EQ(file["extension"], "bak");
}

TEST(WebDAVParserTest, DavPrefixComesFromTheRootDeclaration) {
    const std::string plain =
        "<response><href>/a.txt</href><propstat><prop><getcontentlength>5</getcontentlength>"
        "</prop><status>HTTP/1.1 200 OK</status></propstat></response>";
    struct Case {
        const char* name;
        std::string body;
        std::size_t entries;
    };
    const Case cases[] = {
        {"prefix d", multistatus(response("/a.txt", "")), 1},
        {"prefix D",
         "<D:multistatus xmlns:D=\"DAV:\">" +
             std::string("<D:response><D:href>/a.txt</D:href><D:propstat><D:prop/>"
                         "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>") +
             "</D:multistatus>",
         1},
        {"default namespace", "<multistatus xmlns=\"DAV:\">" + plain + "</multistatus>", 1},
        {"no DAV declaration: prefixed names are not found",
         multistatus(response("/a.txt", ""), "xmlns:x=\"y\""), 0},
        {"no declaration, plain names", "<multistatus>" + plain + "</multistatus>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.body).size(), c.entries);
    }
}

TEST(WebDAVParserTest, OnlyTheFirstPropstatDecides) {
    const std::string twoPropstats =
        "<d:response><d:href>/gone.txt</d:href>"
        "<d:propstat><d:prop/><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>"
        "<d:propstat><d:prop><d:getcontentlength>9</d:getcontentlength></d:prop>"
        "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    EXPECT_TRUE(read(multistatus(twoPropstats)).empty());
    EXPECT_EQ(read(multistatus(response("/locked.txt", "", "HTTP/1.1 403 Forbidden"))).size(), 1u);
    EXPECT_EQ(read(multistatus(response("/bare.txt", "", "200"))).size(), 1u);
    EXPECT_EQ(read(multistatus(response("/empty.txt", "", ""))).size(), 1u);
    // Missing parts drop only their response.
    EXPECT_TRUE(read(multistatus("<d:response><d:href>/x</d:href></d:response>")).empty());
    EXPECT_TRUE(
        read(multistatus("<d:response><d:href>/x</d:href><d:propstat><d:prop/></d:propstat></d:response>"))
            .empty());

    EXPECT_EQ(WebdavParser::parseStatusCode("HTTP/1.1 200 OK"), 200);
    EXPECT_EQ(WebdavParser::parseStatusCode("207"), 207);
    EXPECT_EQ(WebdavParser::parseStatusCode("HTTP/1.1 OK"), 0);
    EXPECT_EQ(WebdavParser::parseStatusCode("HTTP/1.1 99999999999"), 2147483647);
}

TEST(WebDAVParserTest, NameExtensionAndTypeFollowTheHref) {
    struct Case {
        std::string href;
        bool collection;
        std::string path;
        std::string name;
        std::string type;
        std::string extension;
    };
    const Case cases[] = {
        {"/dav/files/user/Vaults/", true, "/dav/files/user/Vaults/", "Vaults", "folder", ""},
        {"/dav/notes.txt.bak", false, "/dav/notes.txt.bak", "notes.txt.bak", "file", "bak"},
        // The type follows the name, not the resource type.
        {"/dav/Archive.2020/", true, "/dav/Archive.2020/", "Archive.2020", "file", "2020"},
        {"/dav/README", false, "/dav/README", "README", "folder", ""},
        {"/dav/.profile", false, "/dav/.profile", ".profile", "file", "profile"},
        {"/dav/archive.", false, "/dav/archive.", "archive.", "file", "archive"},
        {"/", true, "/", "", "folder", ""},
        {"Shared", true, "Shared/", "Shared", "folder", ""},
        {"", false, "", "/", "folder", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        const std::string props = c.collection ? "<d:resourcetype><d:collection/></d:resourcetype>" : "";
        const auto entries = read(multistatus(response(c.href, props)));
        ASSERT_EQ(entries.size(), 1u);
        const json entry = entries[0].toJson();
        EXPECT_EQ(entry["path"], c.path);
        EXPECT_EQ(entry["name"], c.name);
        EXPECT_EQ(entry["type"], c.type);
        EXPECT_EQ(entry.contains("extension"), !c.extension.empty());
        if (!c.extension.empty())
            EXPECT_EQ(entry["extension"], c.extension);
    }
    // Without dates: zero times and the revision "0".
    const json bare = read(multistatus(response("/a.txt", "<d:getcontentlength/>")))[0].toJson();
    EXPECT_EQ(bare["modified"], 0);
    EXPECT_EQ(bare["revision"], "0");
    EXPECT_EQ(bare["created"], 0);
    EXPECT_EQ(bare["size"], 0);
}

TEST(WebDAVParserTest, BodiesThatAreNotMultistatus) {
    read("", false);
    read("<html><body>Welcome</body>", false);
    EXPECT_TRUE(read("<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"/>").empty());

    WebdavParser parser;
    // The probe tells a web page from a WebDAV answer only for a plain 200.
    EXPECT_EQ(parser.parseAdaptor(HttpResponse(200, "<html>hello"), 3)["error_code"], -964);
    EXPECT_EQ(parser.parseAdaptor(HttpResponse(200, "<html>hello"), 3)["error_state"], 3);
    EXPECT_EQ(parser.parseAdaptor(HttpResponse(207, "<html>hello"), 3), json::object());
    EXPECT_EQ(parser.parseAdaptor(HttpResponse(207, multistatus("")), 0), json::object());
    // A listing never fails for its body; a file's metadata needs an entry.
    EXPECT_EQ(parser.parseAdaptor(HttpResponse(207, "not xml"), 5),
              json({{"meta", json::array()}, {"result", true}}));
    EXPECT_EQ(parser.parseAdaptor(HttpResponse(207, "not xml"), 4), json({{"error_code", 404},
                                                                          {"error_state", 4},
                                                                          {"error_string", kMissingText},
                                                                          {"requestingUrl", ""},
                                                                          {"result", false}}));
    EXPECT_EQ(
        parser.parseAdaptor(HttpResponse(207, multistatus(response("/f.txt", "", "HTTP/1.1 404 Not Found"))),
                            4)["error_string"],
        kMissingText);
    EXPECT_EQ(parser.parseAdaptor(HttpResponse(207, multistatus(response("/f.txt", ""))), 4)["name"],
              "f.txt");
}

TEST(WebDAVParserTest, ResultsOfEachOperation) {
    struct Case {
        const char* name;
        int state;
        int status;
        std::string body;
        json expected;
    };
    const std::string noDetail = "There went something wrong.";
    const Case cases[] = {
        {"listing refused", 5, 401, "",
         json({{"error_code", -981},
               {"error_state", 5},
               {"error_string", kAuthText},
               {"requestingUrl", ""},
               {"result", false}})},
        {"listing server error keeps its body", 5, 500, "boom",
         json({{"error_code", 500},
               {"error_state", 5},
               {"error_string", "boom"},
               {"requestingUrl", ""},
               {"result", false}})},
        {"file metadata method refused", 4, 405, "",
         json({{"error_code", 405},
               {"error_state", 4},
               {"error_string", "Method Not Allowed"},
               {"requestingUrl", ""},
               {"result", false}})},
        {"folder created", 6, 201, "",
         json({{"error_state", 6}, {"responsehttpcode", 201}, {"result", true}})},
        {"folder exists", 6, 405, "",
         json({{"error_code", 405},
               {"error_state", 6},
               {"error_string", "The resource you tried to create already exists."},
               {"requestingUrl", ""},
               {"result", false}})},
        {"parent missing", 6, 409, "x",
         json({{"error_code", -977},
               {"error_state", 6},
               {"error_string", ""},
               {"requestingUrl", ""},
               {"result", false}})},
        {"download connect failure", 7, 7, "Couldn't connect",
         json({{"error_code", -983},
               {"error_state", 7},
               {"error_string", ""},
               {"requestingUrl", ""},
               {"result", false}})},
        {"download missing", 7, 404, "",
         json({{"error_code", 404},
               {"error_state", 7},
               {"error_string",
                "The origin server did not find a current representation for the target resource "
                "or is not willing to disclose that one exists."},
               {"requestingUrl", ""},
               {"result", false}})},
        {"download done", 7, 200, "",
         json({{"error_code", 200},
               {"error_state", 7},
               {"error_string", ""},
               {"requestingUrl", ""},
               {"result", true}})},
        {"upload unavailable", 8, 503, "",
         json({{"error_code", 503},
               {"error_state", 8},
               {"error_string",
                "Server error response code indicates that the server is not ready to handle the request."},
               {"requestingUrl", ""}})},
        {"local file missing", 8, -988, "Local File does not exists.",
         json({{"error_code", -988},
               {"error_state", 8},
               {"error_string", "Local File does not exists."},
               {"requestingUrl", ""}})},
        // The client records no local file for uploads, so there is no revision to give.
        {"upload done", 8, 201, "", json({{"revision", ""}})},
        {"deleted", 9, 204, "", json({{"error_state", 9}, {"responsehttpcode", 204}})},
        {"delete failed", 9, 500, "",
         json({{"error_code", 500}, {"error_state", 9}, {"error_string", noDetail}})},
        {"probe refused", 3, 401, "",
         json({{"error_code", 401}, {"error_state", 3}, {"error_string", kAuthText}, {"requestingUrl", ""}})},
        {"state 2 is not read", 2, 200, "", json()},
        {"state 11 is not read", 11, 200, "", json()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebdavParser().parseAdaptor(HttpResponse(c.status, c.body), c.state), c.expected);
    }
}

} // namespace
} // namespace Ovelin
