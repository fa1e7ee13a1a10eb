#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace Ovelin {

class Attachment;
class Category;
class Folder;
class Template;

// The JSON forms in which attachments, folders, categories and templates
// cross the command interface. Readers return null on a missing or mistyped
// key (with a message where the form has one); a value that is not an object
// raises the JSON library's type error.
class SideRecordJson {
public:
    SideRecordJson() = delete;

    static std::unique_ptr<Attachment> attachmentFromJson(const nlohmann::json& attributes,
                                                          std::string& error);
    static nlohmann::json attachmentToJson(const Attachment& attachment);

    static std::unique_ptr<Folder> folderFromJson(const nlohmann::json& data);
    // True when the title or the icon changed (the updated time then moves).
    static bool folderUpdateFromJson(const nlohmann::json& data, Folder& folder);

    static std::unique_ptr<Category> categoryFromJson(const nlohmann::json& data, std::string& error);
    // A title that differs only in letter case is not applied.
    static bool categoryUpdateFromJson(const nlohmann::json& data, Category& category);
    static nlohmann::json categoryToJson(const Category& category);

    static std::unique_ptr<Template> templateFromJson(const nlohmann::json& data);
    static nlohmann::json templateToJson(const Template& templ);
};

} // namespace Ovelin
