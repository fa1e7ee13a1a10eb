#include "vault/TemplateField.h"

#include "utils/DateUtils.h"

namespace Ovelin {

namespace {

const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    static const nlohmann::json kNull;
    if (!object.is_object())
        throw nlohmann::json::type_error::create(
            306, std::string("cannot use value() with ") + object.type_name(), &object);
    auto found = object.find(key);
    return found == object.end() ? kNull : *found;
}

std::int32_t number(const nlohmann::json& value) {
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_float())
        return static_cast<std::int32_t>(value.get<double>());
    if (value.is_number_unsigned())
        return static_cast<std::int32_t>(value.get<std::uint64_t>());
    return static_cast<std::int32_t>(value.get<std::int64_t>());
}

} // namespace

TemplateField::TemplateField(std::int32_t fieldUid, std::string fieldLabel, std::string fieldType,
                             bool isSensitive, std::int32_t order, std::string form)
    : uid(fieldUid), label(std::move(fieldLabel)), type(std::move(fieldType)), formId(std::move(form)),
      deleted(0), sensitive(isSensitive), updated_at(currentTimeSeconds()), orde(order) {}

std::unique_ptr<TemplateField> TemplateField::fromJson(const nlohmann::json& object) {
    auto field = std::make_unique<TemplateField>();
    field->label = member(object, "label").get<std::string>();
    field->type = member(object, "type").get<std::string>();
    field->uid = number(member(object, "uid"));
    field->orde = number(member(object, "orde"));
    field->sensitive = number(member(object, "sensitive")) != 0;
    field->deleted = number(member(object, "deleted"));
    const nlohmann::json& updated = member(object, "updated_at");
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
