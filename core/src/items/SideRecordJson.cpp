#include "items/SideRecordJson.h"

#include "foundation/Logger.h"
#include "utils/DateUtils.h"
#include "utils/StringUtils.h"
#include "vault/Attachment.h"
#include "vault/Category.h"
#include "vault/Folder.h"
#include "vault/IconData.h"
#include "vault/Template.h"
#include "vault/TemplateField.h"

namespace Ovelin {

namespace {

using json = nlohmann::json;

// A missing key and a null value look the same to every reader.
const json& lookup(const json& object, const char* key) {
    static const json null;
    if (!object.is_object())
        throw json::type_error::create(306, std::string("cannot use value() with ") + object.type_name(),
                                       &object);
    auto it = object.find(key);
    return it == object.end() ? null : *it;
}

std::int32_t toInt32(const json& value) {
    if (value.is_number_float())
        return static_cast<std::int32_t>(static_cast<std::int64_t>(value.get<double>()));
    return static_cast<std::int32_t>(value.get<std::int64_t>());
}

std::uint64_t toUInt64(const json& value) {
    if (value.is_number_float())
        return static_cast<std::uint64_t>(value.get<double>());
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
}

void parserDebug(const char* message) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, "Parser:").append(message);
}

} // namespace

std::unique_ptr<Attachment> SideRecordJson::attachmentFromJson(const json& attributes, std::string& error) {
    const json& name = lookup(attributes, "name");
    const json& mime = lookup(attributes, "mime");
    const json& itemUuid = lookup(attributes, "item_uuid");
    const json& updatedAt = lookup(attributes, "updated_at");
    const json& order = lookup(attributes, "orde");
    const json& uuid = lookup(attributes, "uuid");
    const json& size = lookup(attributes, "size");
    const struct {
        bool ok;
        const char* message;
    } checks[] = {
        {name.is_string(), "title is not found or is not a string in attachment attributes."},
        {uuid.is_string(), "uuid is not found or is not a string in attachment attributes."},
        {mime.is_string(), "mime is not found or is not a string in attachment attributes."},
        {itemUuid.is_string(), "item_uuid is not found or is not a string in attachment attributes."},
        {updatedAt.is_number(), "updated_at is not found or is not a string in attachment attributes."},
        {order.is_number(), "order is not found or is not a string in attachment attributes."},
        {size.is_number(), "size is not found or is not a number in attachment attributes."},
    };
    for (const auto& check : checks) {
        if (!check.ok) {
            error = check.message;
            return nullptr;
        }
    }
    const auto time = static_cast<std::int64_t>(toUInt64(updatedAt));
    return std::make_unique<Attachment>(uuid.get<std::string>(), itemUuid.get<std::string>(),
                                        name.get<std::string>(), toInt32(size), mime.get<std::string>(), time,
                                        time, 0, toInt32(order), -1);
}

json SideRecordJson::attachmentToJson(const Attachment& attachment) {
    return json{{"uuid", attachment.uuid},
                {"item_uuid", attachment.item_uuid},
                {"name", attachment.name},
                {"mime", attachment.mime},
                {"size", attachment.size},
                {"orde", attachment.orde},
                {"updated_at", static_cast<std::uint64_t>(attachment.updated_at)}};
}

std::unique_ptr<Folder> SideRecordJson::folderFromJson(const json& data) {
    const json& title = lookup(data, "title");
    const json& uuid = lookup(data, "uuid");
    const json& icon = lookup(data, "icon");
    if (!title.is_string() || !uuid.is_string() || !icon.is_string())
        return nullptr;
    return std::make_unique<Folder>(uuid.get<std::string>(), title.get<std::string>(), std::string(),
                                    icon.get<std::string>(), currentTimeSeconds(), false);
}

bool SideRecordJson::folderUpdateFromJson(const json& data, Folder& folder) {
    bool changed = false;
    const json& title = lookup(data, "title");
    if (title.is_string() && title.get_ref<const std::string&>() != folder.title) {
        folder.title = title.get<std::string>();
        changed = true;
    }
    const json& icon = lookup(data, "icon");
    if (icon.is_string() && icon.get_ref<const std::string&>() != folder.icon) {
        folder.icon = icon.get<std::string>();
        changed = true;
    }
    if (changed)
        folder.updated_at = currentTimeSeconds();
    return changed;
}

std::unique_ptr<Category> SideRecordJson::categoryFromJson(const json& data, std::string& error) {
    const json& icon = lookup(data, "icon");
    const json& uuid = lookup(data, "uuid");
    const json& title = lookup(data, "title");
    if (icon.is_null() || uuid.is_null() || title.is_null()) {
        error = "Either title, icon, uuid is null.";
        return nullptr;
    }
    if (!icon.is_string() || !uuid.is_string() || !title.is_string()) {
        error = "Either title, icon, uuid is not a string.";
        return nullptr;
    }
    return std::make_unique<Category>(uuid.get<std::string>(), title.get<std::string>(),
                                      icon.get<std::string>(), 0);
}

bool SideRecordJson::categoryUpdateFromJson(const json& data, Category& category) {
    bool changed = false;
    const json& title = lookup(data, "title");
    if (title.is_string() &&
        !StringUtils::equalsIgnoreCase(title.get_ref<const std::string&>(), category.title)) {
        category.title = title.get<std::string>();
        changed = true;
    }
    const json& icon = lookup(data, "icon");
    if (icon.is_string() && icon.get_ref<const std::string&>() != category.icon) {
        category.icon = icon.get<std::string>();
        changed = true;
    }
    return changed;
}

json SideRecordJson::categoryToJson(const Category& category) {
    return json{{"title", category.title}, {"uuid", category.uuid}, {"icon", category.icon}};
}

std::unique_ptr<Template> SideRecordJson::templateFromJson(const json& data) {
    const json& icon = lookup(data, "icon");
    const json& uuid = lookup(data, "uuid");
    const json& title = lookup(data, "title");
    const json& category = lookup(data, "cateogry_uuid");
    if (!title.is_string()) {
        parserDebug("Title not found or is not a string in data.");
        return nullptr;
    }
    if (!icon.is_object()) {
        parserDebug("Icon not found or is not a object in data.");
        return nullptr;
    }
    if (!uuid.is_string()) {
        parserDebug("UUID not found or is not a string in data.");
        return nullptr;
    }
    if (!category.is_string()) {
        parserDebug("Category UUID not found or is not a string in data.");
        return nullptr;
    }
    auto result = std::make_unique<Template>(uuid.get<std::string>(), title.get<std::string>(),
                                             IconData::fromJsonText(icon.dump()), category.get<std::string>(),
                                             currentTimeSeconds(), false);
    const json& fields = lookup(data, "field_json");
    if (fields.is_null())
        return result;
    if (fields.is_array() || fields.is_object()) {
        for (const auto& element : fields)
            result->addField(TemplateField::fromJson(element));
    } else {
        result->addField(TemplateField::fromJson(fields));
    }
    return result;
}

json SideRecordJson::templateToJson(const Template& templ) {
    json fields = json::array();
    for (const auto& field : templ.fields)
        fields.push_back(TemplateField::toJson(*field));
    return json{{"title", templ.title},
                {"uuid", templ.uuid},
                {"icon", IconData::toJson(templ.icon)},
                {"cateogry_uuid", templ.category_uuid},
                {"field_json", std::move(fields)}};
}

} // namespace Ovelin
