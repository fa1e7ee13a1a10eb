// How the Google Drive parser reads an item's permissions and the answers of changing them.
#include "network/HttpResponse.h"
#include "sync/clients/GoogleDriveParser.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace Ovelin {
namespace {

using nlohmann::json;

HttpResponse ok(const json& body) {
    return HttpResponse(200, body.dump());
}

json permission(const std::string& id, const std::string& email, const std::string& role) {
    json p = {{"id", id}, {"role", role}, {"displayName", "name of " + id}};
    if (!email.empty())
        p["emailAddress"] = email;
    return p;
}

// The entries of a permission reply by e-mail address; their order carries no meaning.
std::map<std::string, json> byEmail(const json& reply) {
    std::map<std::string, json> out;
    for (const json& entry : reply["value"])
        out.emplace(entry["users"][0]["email"], entry);
    return out;
}

TEST(GoogleDriveSharingPermissionsTest, OwnRoleDecidesWhichEntriesMayBeChanged) {
    const json others =
        json::array({permission("o", "org@x", "organizer"), permission("f", "fo@x", "fileOrganizer"),
                     permission("w", "w@x", "writer"), permission("c", "c@x", "commenter"),
                     permission("r", "r@x", "reader"), permission("x", "owner@x", "owner")});
    struct Case {
        const char* ownRole;
        std::map<std::string, bool> changeable; // by e-mail address
    };
    const Case cases[] = {
        {"organizer",
         {{"org@x", true}, {"fo@x", true}, {"w@x", true}, {"c@x", true}, {"r@x", true}, {"owner@x", true}}},
        {"writer",
         {{"org@x", false}, {"fo@x", false}, {"w@x", true}, {"c@x", true}, {"r@x", true}, {"owner@x", true}}},
        {"reader",
         {{"org@x", false},
          {"fo@x", false},
          {"w@x", false},
          {"c@x", false},
          {"r@x", true},
          {"owner@x", true}}},
        {"owner",
         {{"org@x", false},
          {"fo@x", false},
          {"w@x", false},
          {"c@x", false},
          {"r@x", false},
          {"owner@x", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ownRole);
        json permissions = others;
        permissions.push_back(permission("me", "me@x", c.ownRole));
        const json reply =
            GoogleDriveParser().parseGetResourcePermissions(ok({{"permissions", permissions}}), "me@x");
        EXPECT_EQ(reply["success"], true);
        const auto entries = byEmail(reply);
        ASSERT_EQ(entries.size(), c.changeable.size()); // the account's own permission is not listed
        for (const auto& [email, changeable] : c.changeable)
            EXPECT_EQ(entries.at(email)["can_access_be_modified"], changeable) << email;
    }

    // An address that matches no permission ranks lowest.
    const auto entries =
        byEmail(GoogleDriveParser().parseGetResourcePermissions(ok({{"permissions", others}}), "z@x"));
    EXPECT_EQ(entries.at("r@x")["can_access_be_modified"], false);
    EXPECT_EQ(entries.at("owner@x")["can_access_be_modified"], true);
}

TEST(GoogleDriveSharingPermissionsTest, EntryFieldsReadOnlyAndInherited) {
    json inheritedFalseLast = permission("a", "a@x", "writer");
    inheritedFalseLast["permissionDetails"] = {
        {{"inherited", true}}, {{"role", "writer"}}, {{"inherited", false}}};
    json allTrue = permission("b", "b@x", "commenter");
    allTrue["permissionDetails"] = {{{"inherited", true}}, {{"role", "reader"}}};
    json emptyDetails = permission("c", "c@x", "fileOrganizer");
    emptyDetails["permissionDetails"] = json::array();
    const json answer = {{"permissions",
                          {inheritedFalseLast, allTrue, emptyDetails, permission("d", "d@x", ""),
                           permission("e", "e@x", "organizer"), permission("f", "f@x", "custom")}},
                         {"nextPageToken", "NEXT"}};
    const json reply = GoogleDriveParser().parseGetResourcePermissions(ok(answer), "me@x");
    EXPECT_EQ(reply["nextPageToken"], "NEXT");
    const auto entries = byEmail(reply);
    EXPECT_EQ(entries.at("a@x"), json({{"per_id", "a"},
                                       {"users", {{{"name", "name of a"}, {"email", "a@x"}}}},
                                       {"role", "writer"},
                                       {"read_only", false},
                                       {"inherited", false},
                                       {"can_access_be_modified", false}}));
    const std::map<std::string, std::pair<bool, bool>> expected = {// read-only, inherited
                                                                   {"b@x", {true, true}},
                                                                   {"c@x", {false, true}},
                                                                   {"d@x", {true, true}},
                                                                   {"e@x", {false, true}},
                                                                   {"f@x", {true, true}}};
    for (const auto& [email, flags] : expected) {
        SCOPED_TRACE(email);
        EXPECT_EQ(entries.at(email)["read_only"], flags.first);
        EXPECT_EQ(entries.at(email)["inherited"], flags.second);
    }
}

TEST(GoogleDriveSharingPermissionsTest, OneEntryPerAddressTheFirstStays) {
    json domain = permission("dom", "", "reader");
    domain["type"] = "domain";
    json anyone = permission("any", "", "writer");
    anyone["type"] = "anyone";
    const json answer = {
        {"permissions",
         {permission("first", "a@x", "reader"), permission("second", "a@x", "writer"), domain, anyone}}};
    const json reply = GoogleDriveParser().parseGetResourcePermissions(ok(answer), "me@x");
    const auto entries = byEmail(reply);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at("a@x")["per_id"], "first");
    EXPECT_EQ(entries.at("")["per_id"], "dom");
    EXPECT_EQ(reply["nextPageToken"], "");

    // With no own address, permissions without an address are the account's own: left out, the first gives
    // the role.
    const json own = GoogleDriveParser().parseGetResourcePermissions(ok(answer), "");
    const auto ownEntries = byEmail(own);
    ASSERT_EQ(ownEntries.size(), 1u);
    EXPECT_EQ(ownEntries.at("a@x")["can_access_be_modified"], true); // reader ranks as the domain's reader
}

TEST(GoogleDriveSharingPermissionsTest, EmptyAndMalformedAnswers) {
    GoogleDriveParser parser;
    for (const char* body : {"", "not json", "{}"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(parser.parseGetResourcePermissions(HttpResponse(200, body), "me@x"),
                  json({{"value", json::array()}, {"nextPageToken", ""}, {"success", true}}));
        EXPECT_TRUE(parser.parsePermissionMembers(HttpResponse(200, body), "me@x").empty());
    }
    const char* malformed[] = {
        R"({"permissions":["a@x"]})",
        R"({"permissions":[{"emailAddress":7}]})",
        R"({"permissions":[{"emailAddress":"a@x","permissionDetails":[{"inherited":"no"}]}]})",
        R"({"permissions":[{"emailAddress":"a@x","permissionDetails":["x"]}]})",
        R"({"nextPageToken":3})",
    };
    for (const char* body : malformed) {
        SCOPED_TRACE(body);
        EXPECT_THROW(parser.parseGetResourcePermissions(HttpResponse(200, body), "me@x"), json::type_error);
    }
}

TEST(GoogleDriveSharingPermissionsTest, MembersMapByDisplayName) {
    json shared = {
        {"displayName", "Carl"}, {"emailAddress", "carl@x"}, {"permissionDetails", {{{"inherited", true}}}}};
    const json answer = {{"permissions",
                          {{{"displayName", "Ann"}, {"emailAddress", "ann@x"}},
                           {{"displayName", "Me"}, {"emailAddress", "me@x"}},
                           {{"displayName", ""}, {"emailAddress", "anon@x"}},
                           {{"displayName", "Nobody"}},
                           {{"displayName", "Ann"}, {"emailAddress", "ann2@x"}},
                           shared}}};
    const auto members = GoogleDriveParser().parsePermissionMembers(ok(answer), "me@x");
    EXPECT_EQ(members, (std::unordered_map<std::string, std::string>{{"Ann", "ann@x"}, {"Carl", "carl@x"}}));
}

TEST(GoogleDriveSharingPermissionsTest, ChangeAndRemovalAnswers) {
    GoogleDriveParser parser;
    EXPECT_EQ(parser.parsePermissionChange(ok({{"id", "P1"}, {"deleted", false}, {"role", "writer"}})),
              json({{"id", "P1"}, {"deleted", false}, {"role", "writer"}, {"success", true}}));
    EXPECT_EQ(parser.parsePermissionChange(HttpResponse(200, "")), json({{"success", true}}));
    EXPECT_EQ(parser.parsePermissionChange(HttpResponse(200, "[1]"))["success"], false);

    struct Case {
        const char* body;
        bool success;
    };
    const Case removals[] = {
        {"", true}, {"{}", true}, {"[]", true}, {R"({"id":"P1"})", false}, {"[1]", false}};
    for (const Case& c : removals) {
        SCOPED_TRACE(c.body);
        const json reply = parser.parseDeletePermission(HttpResponse(204, c.body));
        EXPECT_EQ(reply["success"], c.success);
    }
}

} // namespace
} // namespace Ovelin
