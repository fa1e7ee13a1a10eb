#include "vault/Template.h"

namespace Ovelin {

Template::Template(std::string templateUuid, std::string templateTitle, IconData templateIcon,
                   std::string category, std::uint64_t updatedAt, bool isDeleted)
    : uuid(std::move(templateUuid)), updated_at(updatedAt), title(std::move(templateTitle)),
      icon(std::move(templateIcon)), deleted(isDeleted), category_uuid(std::move(category)) {}

std::vector<std::unique_ptr<TemplateField>> Template::fieldsFromJson(const std::string& text) {
    std::vector<std::unique_ptr<TemplateField>> fields;
    const nlohmann::json array = nlohmann::json::parse(text);
    if (array.is_null())
        return fields;
    if (!array.is_array())
        throw nlohmann::json::type_error::create(
            302, std::string("type must be array, but is ") + array.type_name(), &array);
    for (const auto& element : array)
        fields.push_back(TemplateField::fromJson(element));
    return fields;
}

std::string Template::fieldsToJson(const Template& templ) {
    if (templ.fields.empty())
        return "null";
    nlohmann::json array = nlohmann::json::array();
    for (const auto& field : templ.fields)
        array.push_back(TemplateField::toJson(*field));
    return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace Ovelin
