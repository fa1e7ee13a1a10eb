#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "formatframe/SourceJson.h"
#include "framework/JsonValue.h"
#include "framework/TemplateTable.h"

namespace Ovelin {

// What the two 1Password formats (the interchange file and the 1PUX export) read alike: which saved
// web-form controls carry no data of the user, the template uid of a field name and the records of
// a password history.
class OnePasswordFields {
public:
    // True for buttons, check boxes, radio buttons and images (by the member typeKey) and for the
    // form controls a browser saves with a login that hold no user data. The name is looked for
    // inside the known control names, so "email" matches "reg_email__" (and the empty name always).
    static bool isNonDataControl(const std::string& name, const Json& element, std::string_view typeKey);

    // The template uid of the field name in the card type's template: a "TOTP_" name is the
    // one-time password of a login template; a name the template lacks, or maps to "", has none.
    static std::pair<bool, std::string> templateUid(const TemplateTable& templates, const std::string& name,
                                                    const std::string& cardType);

    // One password-history record {"value", "updated_at"} from an entry {"value", "time"}; an entry
    // that is not an object fails.
    static JsonValue historyRecord(const Json& entry);
};

} // namespace Ovelin
