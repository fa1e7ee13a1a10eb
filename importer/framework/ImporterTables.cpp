#include "framework/ImporterTables.h"

#include "framework/Text.h"

namespace Ovelin {

const std::map<std::string, std::string>& ImporterTables::importerKeys() {
    static const std::map<std::string, std::string> keys = {
        {"1password-pux", "OnePasswordPUX"},
        {"1password-pif", "OnePasswordPIF"},
        {"1password-csv", "OnePasswordCSV"},
        {"myki-csv", "MykiCsv"},
        {"lastpass", "LastPass"},
        {"roboform", "RoboForm"},
        {"keepass", "KeePass"},
        {"keepassx", "KeePassX"},
        {"keepassx-xml", "KeepassxXml"},
        {"keeper", "Keeper"},
        {"splashid", "SplashID"},
        {"sticky", "StickyPassword"},
        {"safeincloud", "SafeInCloud"},
        {"bitwarden", "Bitwarden"},
        {"other-browsers", "OtherBrowsers"},
        {"passwordsafe", "PasswordSafe"},
        {"microsoftauthenticator", "MicrosoftAuthenticator"},
        {"netwrix", "Netwrix"},
        {"bitwarden-json", "BitwardenJSON"},
        {"truekey", "TrueKey"},
        {"msecure", "MSecure"},
        {"chrome", "Chrome"},
        {"generic-csv", "GenericCsv"},
        {"dashlane-csv", "DashlaneCsv"},
        {"dashlane-json", "DashlaneJSON"},
        {"sticky-txt", "StickyPasswordTxt"},
        {"passwordboss", "PasswordBoss"},
        {"nordpass", "NordPass"},
        {"norton-password-manager", "NortonPasswordManager"},
        {"zoho-csv", "ZohoCsv"},
        {"remembear", "Remembear"},
        {"safari-browser", "SafariBrowser"},
        {"roboform-csv", "RoboformCSV"},
        {"eset", "Eset"},
        {"dropbox", "Dropbox"},
    };
    return keys;
}

std::string ImporterTables::classNameForKey(std::string_view key) {
    const auto& keys = importerKeys();
    auto it = keys.find(std::string(key));
    return it == keys.end() ? std::string() : it->second;
}

const std::vector<ImporterTables::Synonyms>& ImporterTables::fieldTypeSynonyms() {
    static const std::vector<Synonyms> table = {
        {"password",
         {"Password", "disk_password", "password", "admin_console_password", "pop_password", "smtp_password",
          "wireless_password", "login_password", "concealed", "pass"}},
        {"pin", {"telephonePin"}},
        {"numeric",
         {"accountNo", "issuenumber", "number", "order_total", "pop_port", "smtp_port", "idnumber",
          "credit limit", "version", "price", "memberid"}},
        {"ccExpiry", {"expiry_date", "expiry", "expires", "expiration date", "expiration_date"}},
        {"date",
         {"date", "birthdate", "issue_date", "member_since", "order_date", "year", "idissuancedate",
          "idexpirationdate", "membersince", "support_through"}},
        {"email", {"email", "reg_email", "support_email", "e-mail"}},
        {"url",
         {"web", "admin_console_url", "download_link", "provider_website", "support_contact_url", "url",
          "publisher_website", "website", "Web Site", "uri", "link", "domain"}},
        {"phone",
         {"phone", "mobile", "busphone", "customer_service_phone", "defphone", "homephone", "cellphone",
          "reservations_phone", "freephone", "intl", "local", "branchPhone", "support_contact_phone", "tel",
          "if lost, call"}},
        {"note", {"note", "Notes"}},
        {"section", {"section"}},
        {"totp",
         {"totp", " totp", " one-time password", "one-time password", "one_time_password",
          "one time password", "authtoken", "twofasecret", "login_totp", "otp"}},
        {"username",
         {"username", "user name", "admin_console_username", "login", "userid", "auth", "session_key",
          "user id", "fullname"}},
        {"ccName",
         {"cardholder", "cardholder name", "name on card", "cardname", "card user name", "nameoncard",
          "nameonaccount", "account_name", "account_holder"}},
        {"ccNumber", {"ccnum", "card number", "cardnumber"}},
        {"ccCvc", {"cvc", "cvv", "security_code"}},
        {"ccPin", {"pin", "card pin"}},
        {"ccBankname", {"bankname", "bank name", "bank"}},
        {"ccTxnpassword", {"transection password"}},
        {"ccType", {"card type", "type"}},
        {"ccValidfrom", {"valid_from", "validfrom", "valid from"}},
    };
    return table;
}

const std::vector<ImporterTables::TemplateRule>& ImporterTables::templateRules() {
    static const std::vector<TemplateRule> rules = {
        {"credit",
         {"pin", "expir", "expiry date", "cvv", "cvc", "number", "cardholder"},
         {"creditcard.default", "creditcard"},
         4},
        {"bank", {"bank", "account", "swift", "iban"}, {"finance.bankaccount", "finance"}, 4},
        {"login",
         {"username", "login", "email", "password", "url", "website"},
         {"login.default", "login"},
         3},
        {"software_license", {"email", "key", "url", "website"}, {"license.software", "license"}, 3},
        {"passport",
         {"number", "name", "birth", "issue", "expir", "nation"},
         {"travel.passport", "travel"},
         4},
    };
    return rules;
}

namespace utils {

std::pair<std::string, std::string> DetectTemplate(const std::vector<std::string>& labels) {
    if (labels.empty())
        return {"note.default", "note"};
    std::string joined;
    for (const auto& l : labels)
        joined += Text::toLower(l);
    for (const auto& rule : ImporterTables::templateRules()) {
        int found = 0;
        for (const auto& kw : rule.fields)
            if (joined.find(kw) != std::string::npos)
                ++found;
        if (found >= rule.minLen)
            return rule.templ;
    }
    return {"misc.other", "misc"};
}

std::string FieldTypeFromValue(std::string_view value) {
    if (Text::parseInt64(value))
        return "numeric";
    if (Text::contains(value, "@") && Text::contains(value, "."))
        return "email";
    if (Text::contains(value, "http") || Text::contains(value, "www"))
        return "url";
    if (Text::contains(value, "/") || Text::contains(value, "-")) {
        std::string rest =
            Text::contains(value, "/") ? Text::replaceAll(value, "/", "") : Text::replaceAll(value, "-", "");
        return Text::parseInt64(rest) ? "date" : "text";
    }
    return "text";
}

} // namespace utils

} // namespace Ovelin
