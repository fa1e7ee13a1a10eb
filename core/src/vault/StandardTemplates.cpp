#include "vault/StandardTemplates.h"

#include "utils/DateUtils.h"
#include "utils/FileUtils.h"
#include "vault/IconManager.h"
#include "vault/JsonFields.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <stdexcept>

namespace Ovelin {

namespace {

std::atomic<StandardTemplates*>& installed() {
    static std::atomic<StandardTemplates*> holder{nullptr};
    return holder;
}

// Leading blanks and a sign, then digits; anything after them is ignored.
std::int32_t parseUid(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    bool digits = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        digits = true;
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            throw std::out_of_range("field uid out of range: " + text);
    }
    if (!digits)
        throw std::invalid_argument("field uid is not a number: " + text);
    value = negative ? -value : value;
    if (value > INT_MAX || value < INT_MIN)
        throw std::out_of_range("field uid out of range: " + text);
    return static_cast<std::int32_t>(value);
}

std::vector<nlohmann::json> elementsOf(const nlohmann::json& value) {
    std::vector<nlohmann::json> elements;
    if (value.is_null())
        return elements;
    if (value.is_array() || value.is_object()) {
        for (const auto& element : value)
            elements.push_back(element);
        return elements;
    }
    throw nlohmann::json::type_error::create(
        302, std::string("type must be array, but is ") + value.type_name(), &value);
}

} // namespace

StandardTemplates& StandardTemplates::instance() {
    static StandardTemplates fallback;
    StandardTemplates* holder = installed().load();
    return holder ? *holder : fallback;
}

void StandardTemplates::setInstance(StandardTemplates* holder) {
    installed().store(holder);
}

bool StandardTemplates::load(const std::string& path) {
    const nlohmann::json file = FileUtils::readJSONFromFilePath(path);
    if (file.is_null() || ((file.is_array() || file.is_object()) && file.empty()))
        return false;
    std::lock_guard<std::mutex> guard(mutex);
    list.clear();
    for (const nlohmann::json& entry : elementsOf(file)) {
        const std::string icon = std::to_string(
            JsonFields::number(JsonFields::member(JsonFields::member(entry, "icon"), "font-id")));
        const std::string name = JsonFields::member(entry, "name").get<std::string>();
        const std::string uid = JsonFields::member(entry, "uid").get<std::string>();
        auto category = std::make_shared<Category>(uid, name, icon, 0);
        for (const nlohmann::json& item : elementsOf(JsonFields::member(entry, "items"))) {
            const auto iconId = static_cast<std::int32_t>(
                JsonFields::number(JsonFields::member(JsonFields::member(item, "icon"), "id")));
            IconData templateIcon(1, IconManager::iconForLegacyId(iconId));
            const std::uint64_t now = currentTimeSeconds();
            const std::string templateName = JsonFields::member(item, "name").get<std::string>();
            const std::string templateUid = JsonFields::member(item, "uid").get<std::string>();
            auto templ = std::make_shared<Template>(templateUid, templateName, templateIcon, uid, now, false);
            std::int32_t order = 1;
            for (const nlohmann::json& field : elementsOf(JsonFields::member(item, "fields"))) {
                const nlohmann::json& sensitive = JsonFields::member(field, "sensitive");
                const nlohmann::json& type = JsonFields::member(field, "type");
                const nlohmann::json& formId = JsonFields::member(field, "form-id");
                const std::int32_t fieldUid = parseUid(JsonFields::member(field, "uid").get<std::string>());
                const std::string label = JsonFields::member(field, "label").get<std::string>();
                templ->addField(std::make_unique<TemplateField>(
                    fieldUid, label, type.is_null() ? std::string("text") : type.get<std::string>(),
                    sensitive.is_null() ? false : sensitive.get<bool>(), order++,
                    formId.is_null() ? std::string() : formId.get<std::string>()));
            }
            category->templates.push_back(std::move(templ));
        }
        list.push_back(std::move(category));
    }
    return !list.empty();
}

std::vector<std::shared_ptr<Category>> StandardTemplates::categories() const {
    std::lock_guard<std::mutex> guard(mutex);
    return list;
}

nlohmann::json StandardTemplates::categoriesToJson() const {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& category : categories())
        array.push_back(Category::toJson(category));
    return array;
}

std::shared_ptr<Category> StandardTemplates::findCategory(const std::string& uuid) const {
    for (const auto& category : categories())
        if (category->uuid == uuid)
            return category;
    return nullptr;
}

std::vector<std::shared_ptr<Template>> StandardTemplates::templatesOfCategory(const std::string& uuid) const {
    auto category = findCategory(uuid);
    return category ? category->templates : std::vector<std::shared_ptr<Template>>();
}

std::shared_ptr<Icon> StandardTemplates::categoryIcon(const std::string& uuid) const {
    auto category = findCategory(uuid);
    if (!category || category->templates.empty())
        return nullptr;
    return std::make_shared<Icon>(category->templates.back()->icon);
}

std::shared_ptr<Template> StandardTemplates::findTemplate(const std::string& uuid) const {
    for (const auto& category : categories())
        for (const auto& templ : category->templates)
            if (templ->uuid == uuid)
                return templ;
    return nullptr;
}

std::string StandardTemplates::fieldLabel(const std::string& templateUuid, std::int32_t uid) const {
    for (const auto& category : categories())
        for (const auto& templ : category->templates) {
            if (templ->uuid != templateUuid)
                continue;
            for (const auto& field : templ->fields)
                if (field->uid == uid) {
                    if (!field->label.empty())
                        return field->label;
                    break;
                }
        }
    return {};
}

nlohmann::json StandardTemplates::loginTemplates(const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex);
    if (logins.is_null() || ((logins.is_array() || logins.is_object()) && logins.empty())) {
        const nlohmann::json file = FileUtils::readJSONFromFilePath(path);
        if (file.is_null() || ((file.is_array() || file.is_object()) && file.empty()))
            logins = nlohmann::json::array();
        else
            logins = file.value("login", nlohmann::json());
    }
    return logins;
}

nlohmann::json StandardTemplates::findLoginTemplate(const std::string& title) const {
    std::lock_guard<std::mutex> guard(mutex);
    if (!logins.is_array())
        return nullptr;
    for (const auto& entry : logins)
        if (JsonFields::member(entry, "title").get<std::string>() == title)
            return entry;
    return nullptr;
}

} // namespace Ovelin
