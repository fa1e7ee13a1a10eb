#include "constants/LegacyFieldTypes.h"

namespace Ovelin {

const std::unordered_map<std::string, std::string> legacyCardFieldTypes{
    {"card_cvc", "ccCvc"},
    {"card_number", "ccNumber"},
    {"expiry_date", "ccExpiry"},
    {"cardholder_name", "ccName"},
    {"cardtype_options", "ccType"},
    {"card_pin", "ccPin"},
    {"txn_password", "ccTxnpassword"},
    {"bank_name", "ccBankname"},
};

std::string convertLegacyCardFieldType(const std::string& type) {
    const auto it = legacyCardFieldTypes.find(type);
    return it == legacyCardFieldTypes.end() ? type : it->second;
}

} // namespace Ovelin
