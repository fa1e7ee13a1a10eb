#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Ovelin {

// One entry of a template's field layout.
class TemplateField {
public:
    TemplateField() = default;
    // deleted starts 0 and the updated time at now.
    TemplateField(std::int32_t uid, std::string label, std::string type, bool sensitive, std::int32_t orde,
                  std::string formId);

    // Throws the JSON library's type errors for missing or mistyped keys.
    static std::unique_ptr<TemplateField> fromJson(const nlohmann::json& object);
    static nlohmann::json toJson(const TemplateField& field);

    std::int32_t uid = 0;
    std::string label;
    std::string type;
    std::string formId;
    std::int32_t deleted = 0;
    bool sensitive = false;
    std::uint64_t updated_at = 0;
    std::int32_t orde = 0;
};

} // namespace Ovelin
