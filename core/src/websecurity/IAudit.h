#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

// One list of facts about other parties' websites (breaches, two-factor
// support, Android app associations, passkey support), kept in a table of the
// secure settings database.
class IAudit {
public:
    virtual std::vector<std::string> tableStatements() const = 0;
    // The member of the security-data document that holds this list.
    virtual std::string dataKey() const = 0;
    // Stores the records of one list; false (after logging) on failure.
    virtual bool update(const nlohmann::json& list) = 0;
    virtual ~IAudit() = default;
};

namespace Ovelin::WebsiteLists {

// Walks a list value: an array's elements in order, an object's member values
// in key order, nothing for null, the value itself for anything else.
inline void forEachElement(const nlohmann::json& list, const std::function<void(const nlohmann::json&)>& visit) {
    if (list.is_null())
        return;
    if (list.is_array() || list.is_object()) {
        for (const auto& element : list)
            visit(element);
        return;
    }
    visit(list);
}

} // namespace Ovelin::WebsiteLists
