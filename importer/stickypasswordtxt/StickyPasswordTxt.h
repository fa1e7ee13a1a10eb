#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/DefaultImporter.h"
#include "framework/JsonValue.h"

namespace Ovelin {

// Sticky Password text export: sections of records made of "label: value"
// lines; accounts become login items (one per login where an account lists
// several), memos notes, identities, cards and bank accounts items of their
// templates.
class StickyPasswordTxt : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

    // Labels in the order first met; a later line with the same label replaces
    // the value.
    using LabelMap = std::vector<std::pair<std::string, std::string>>;

    // The items of one record (several for an account with several logins).
    std::vector<JsonValue> card(std::string record, std::string key) const;
    // Category key guessed from the template labels found in the record.
    std::string checkCardType(const std::string& record) const;

private:
    std::vector<JsonValue> multiLogin(const std::string& record) const;
    JsonValue loginCards(LabelMap labels) const;
    JsonValue secureMemo(const std::string& record) const;
    JsonValue parseIdentity(const std::string& record, const std::string& key) const;
    JsonArray fields(const LabelMap& labels, const std::string& key) const;
};

} // namespace Ovelin
