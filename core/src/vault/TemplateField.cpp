#include "vault/TemplateField.h"

#include "utils/DateUtils.h"
#include "vault/JsonFields.h"

namespace Ovelin {

TemplateField::TemplateField(std::int32_t fieldUid, std::string fieldLabel, std::string fieldType,
                             bool isSensitive, std::int32_t order, std::string form)
    : uid(fieldUid), label(std::move(fieldLabel)), type(std::move(fieldType)), formId(std::move(form)),
      deleted(0), sensitive(isSensitive), updated_at(currentTimeSeconds()), orde(order) {}

std::unique_ptr<TemplateField> TemplateField::fromJson(const nlohmann::json& object) {
    auto field = std::make_unique<TemplateField>();
    field->label = JsonFields::member(object, "label").get<std::string>();
    field->type = JsonFields::member(object, "type").get<std::string>();
    field->uid = static_cast<std::int32_t>(JsonFields::number(JsonFields::member(object, "uid")));
    field->orde = static_cast<std::int32_t>(JsonFields::number(JsonFields::member(object, "orde")));
    field->sensitive = JsonFields::number(JsonFields::member(object, "sensitive")) != 0;
    field->deleted = static_cast<std::int32_t>(JsonFields::number(JsonFields::member(object, "deleted")));
    const nlohmann::json& updated = JsonFields::member(object, "updated_at");
    std::uint64_t raw = 0;
    if (updated.is_boolean())
        raw = updated.get<bool>() ? 1 : 0;
    else if (updated.is_number_float())
        raw = static_cast<std::uint64_t>(static_cast<std::int64_t>(updated.get<double>()));
    else if (updated.is_number_unsigned())
        raw = updated.get<std::uint64_t>();
    else
        raw = static_cast<std::uint64_t>(updated.get<std::int64_t>());
    field->updated_at = static_cast<std::uint32_t>(raw);
    return field;
}

nlohmann::json TemplateField::toJson(const TemplateField& field) {
    return {{"label", field.label},
            {"type", field.type},
            {"uid", field.uid},
            {"orde", static_cast<std::uint32_t>(field.orde)},
            {"sensitive", field.sensitive},
            {"deleted", field.deleted},
            {"updated_at", field.updated_at}};
}

} // namespace Ovelin
