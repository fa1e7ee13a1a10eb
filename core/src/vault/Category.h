#pragma once

#include "vault/Template.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ovelin {

// A category of items, standard (uuid = the template resource's uid) or custom.
class Category {
public:
    Category() = default;
    Category(std::string categoryUuid, std::string categoryTitle, std::string categoryIcon,
             std::int32_t isDeleted)
        : uuid(std::move(categoryUuid)), title(std::move(categoryTitle)), icon(std::move(categoryIcon)),
          deleted(isDeleted) {}

    static nlohmann::json toJson(const std::shared_ptr<Category>& category) {
        if (!category)
            return nullptr;
        return {{"title", category->title}, {"uuid", category->uuid}, {"icon", category->icon}};
    }

    std::string uuid;
    std::string title;
    std::string icon;
    std::int32_t deleted = 0;
    std::vector<std::shared_ptr<Template>> templates;
};

} // namespace Ovelin
