#pragma once

#include <unordered_map>

#include "framework/DefaultImporter.h"
#include "framework/RowTable.h"

namespace Ovelin {

// CSV export of Netwrix Password Secure, with German or English column names and "," or ";"
// between fields. Tags become top-level folders.
class Netwrix : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

private:
    JsonValue card(const std::string& path, const RowTable& row, std::string& currentField);
    JsonValue fields(const RowTable& row, const std::string& category, std::string& currentField) const;
    std::string getTitle(const std::string& path, const RowTable& row) const;
    std::string getNotes(const RowTable& row) const;
    std::pair<std::string, std::string> chooseTemplate(const RowTable& row) const;
    std::vector<std::string> getAllTags(const RowTable& row) const;
    std::string addOrUpdateFolder(const std::string& tag);
    bool shouldSkip(const std::string& column) const;

    std::vector<std::pair<std::string, std::string>> folders_; // tag -> uuid, in order of appearance
    std::unordered_map<std::string, std::size_t> folderIndex_;
};

} // namespace Ovelin
