#include "constants/SharedConstants.h"

namespace Ovelin {

const std::unordered_set<std::string> localHttpAddresses{"http://127.0.0.1"};

const std::unordered_set<std::string> sampleItemUuids{
    "e337f83c-1f62-4a69-900d-d6e7aa76ce3a", // sample login
    "7b3ac68c-df5b-481e-8389-ab4fd3bcfb0a", // sample credit card
    "353d7c6a-ec92-4281-82d4-1a4382757e12", // sample passport
    "591cbd95-5cc0-460a-9453-21111c9d97a5", // second sample login
    "9f76e892-411c-43d9-a6f1-24287a498027", // help item
};

const std::map<std::int32_t, std::int32_t> reminderStageDays{{0, 0}, {1, 1}, {2, 15}, {3, 30}};

bool isFirefoxExtensionOrigin(std::string_view origin) {
    return origin.substr(0, firefoxExtensionOriginPrefix.size()) == firefoxExtensionOriginPrefix;
}

std::string webdavAuthTypeToText(int position) {
    if (position >= 1 && position <= 3)
        return std::string(webdavAuthTypeTexts[static_cast<std::size_t>(position)]);
    return std::string(webdavAuthTypeTexts[0]);
}

int webdavAuthTypeFromText(std::string_view text) {
    for (int position = 0; position < 3; ++position) {
        if (webdavAuthTypeTexts[static_cast<std::size_t>(position)] == text)
            return position;
    }
    return 3;
}

} // namespace Ovelin
