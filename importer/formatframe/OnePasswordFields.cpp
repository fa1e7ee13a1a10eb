#include "formatframe/OnePasswordFields.h"

#include <array>

#include "framework/Text.h"

namespace Ovelin {

namespace {

// Names of form controls that a browser saves with a login but that hold no data of the user.
const std::array<const char*, 21> kNonDataNames{
    "button",
    "commit",
    "select",
    "reg_email__",
    "websubmit",
    "sgnBt",
    "keepMeSignInOption2",
    "search",
    "link-account-require-email-continue-button",
    "reset-password-get-new-submit-button",
    "reset-password-email-sent-submit-button",
    "reset-password-retreive-password-submit-button",
    "websubmit",
    "submit",
    "reset-password-token-expired-submit-button",
    "remember_me",
    "mode",
    "tlds[]",
    "birthday_day",
    "birthday_month",
    "birthday_year",
};

} // namespace

bool OnePasswordFields::isNonDataControl(const std::string& name, const Json& element, std::string_view typeKey) {
    if (const Json* type = SourceJson::member(element, typeKey)) {
        std::string kind = Text::toLower(SourceJson::text(*type, typeKey));
        if (kind == "b" || kind == "c" || kind == "r" || kind == "i")
            return true;
    }
    for (const char* skipped : kNonDataNames)
        if (std::string_view(skipped).find(name) != std::string_view::npos)
            return true;
    return false;
}

std::pair<bool, std::string> OnePasswordFields::templateUid(const TemplateTable& templates, const std::string& name,
                                                            const std::string& cardType) {
    auto it = templates.find(cardType);
    if (it == templates.end())
        return {false, ""};
    if (Text::contains(it->second.templateId, "login") && Text::contains(name, "TOTP_"))
        return {true, "102"};
    auto uid = it->second.fields.find(name);
    if (uid != it->second.fields.end() && !uid->second.empty())
        return {true, uid->second};
    return {false, ""};
}

JsonValue OnePasswordFields::historyRecord(const Json& entry) {
    SourceJson::object(entry, "passwordHistory");
    JsonObject record;
    record["value"] = SourceJson::copyMember(entry, "value");
    record["updated_at"] = SourceJson::copyMember(entry, "time");
    return JsonValue(std::move(record));
}

} // namespace Ovelin
