#pragma once

#include <nlohmann/json.hpp>

#include <memory>

namespace Ovelin {

class Item;

// What is known about the websites of an item, for its audit information.
// Each list is in the order of the item's url fields (domain order) and is
// empty when the matching checker is not installed.
nlohmann::json getBreachInfoForItem(const std::unique_ptr<Item>& item);
nlohmann::json getTwoFAInfoForItem(const std::unique_ptr<Item>& item);
nlohmann::json getPasskeyInfoForItem(const std::unique_ptr<Item>& item);

} // namespace Ovelin
