#pragma once

#include "vault/IconData.h"
#include "vault/TemplateField.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

// An item template: its field layout, icon and category.
class Template {
public:
    Template() = default;
    Template(std::string uuid, std::string title, IconData icon, std::string categoryUuid,
             std::uint64_t updatedAt, bool deleted);

    void addField(std::unique_ptr<TemplateField> field) { fields.push_back(std::move(field)); }

    // "null" gives no fields; anything else must be a JSON array of field
    // objects (parse and type errors of the JSON library pass to the caller).
    static std::vector<std::unique_ptr<TemplateField>> fieldsFromJson(const std::string& text);
    // Compact JSON array, or "null" for no fields.
    static std::string fieldsToJson(const Template& templ);

    std::vector<std::unique_ptr<TemplateField>> fields;
    std::string uuid;
    std::uint64_t updated_at = 0;
    std::string title;
    IconData icon;
    bool deleted = false;
    std::string category_uuid;
};

} // namespace Ovelin
