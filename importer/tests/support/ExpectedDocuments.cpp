#include "support/ExpectedDocuments.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>

#include <gtest/gtest.h>

namespace Ovelin::test {

std::string fixturePath(const std::string& relative) {
    return std::string(IMPORTER_FIXTURES) + "/" + relative;
}

nlohmann::json readJsonFile(const std::string& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

nlohmann::json withFolderTitles(nlohmann::json doc) {
    static const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::map<std::string, std::string> titles;
    for (const auto& f : doc["folders"]) {
        EXPECT_TRUE(std::regex_match(f["uuid"].get<std::string>(), v4)) << f;
        titles[f["uuid"]] = f["title"];
    }
    for (auto& f : doc["folders"]) {
        f["uuid"] = f["title"];
        if (f["parent_uuid"] != "")
            f["parent_uuid"] = titles.at(f["parent_uuid"]);
    }
    for (auto& item : doc["items"])
        if (item.contains("folders"))
            for (auto& id : item["folders"])
                id = titles.at(id);
    return doc;
}

nlohmann::json itemsWithoutFolders(const nlohmann::json& doc) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : doc["items"])
        items.push_back(withoutFolders(item));
    return items;
}

ProcessResult runImporterInZone(const std::string& zone, const std::vector<std::string>& args) {
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", zone.c_str(), 1);
    ProcessResult r = runImporter(args);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    return r;
}

std::vector<std::string> titlesOfFolders(const nlohmann::json& doc) {
    std::vector<std::string> titles;
    for (const auto& f : doc["folders"])
        titles.push_back(f["title"]);
    return titles;
}

nlohmann::json failureDocumentOf(const ProcessResult& r) {
    EXPECT_EQ(r.status, 0);
    if (r.out.size() < 2) {
        ADD_FAILURE() << "output too short for a failure document: \"" << r.out << "\"";
        return nlohmann::json();
    }
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
    nlohmann::json doc = documentOf(r);
    EXPECT_EQ(doc["error"], true);
    return doc;
}

} // namespace Ovelin::test
