#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ImporterProcess.h"

namespace Ovelin::test {

// Fixture files, the runs made on them and the comparison of their documents with the expected ones.

// The whole output of a run that finds nothing to import: the empty document, with its logs, and
// its line break.
inline const std::string kEmptyImportOutput =
    R"({"error":false,"folders":[],"importLogs":{"failedItemCount":0,"itemMetaList":null},"items":[]})"
    "\n";

// The path of a file in the fixture folder ("keepass/export.xml").
std::string fixturePath(const std::string& relative);
// The whole file parsed as JSON.
nlohmann::json readJsonFile(const std::string& path);

// Folder uuids are random: every uuid is checked for its form and then replaced by the title of
// its folder, so that whole documents can be compared.
nlohmann::json withFolderTitles(nlohmann::json doc);
// The document's items, each without its "folders" member.
nlohmann::json itemsWithoutFolders(const nlohmann::json& doc);

// runImporter with the local zone of the program set to zone (a TZ value); the zone of the test
// itself is restored afterwards.
ProcessResult runImporterInZone(const std::string& zone, const std::vector<std::string>& args);

// The titles of the document's folder records, in document order.
std::vector<std::string> titlesOfFolders(const nlohmann::json& doc);

// The document of a run that failed as a whole, checked for what every such run shares: the
// program exits with 0 and writes the document, its line break and one more, and the document
// says "error": true. A null document when the output is too short to hold one.
nlohmann::json failureDocumentOf(const ProcessResult& r);

} // namespace Ovelin::test
