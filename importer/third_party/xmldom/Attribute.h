#pragma once

#include <string>

namespace Ovelin::xmldom {

// One attribute of an element: its local name (the part after the first colon,
// so "xmlns:k" is stored as "k") and its value with references resolved.
struct Attribute {
    std::string name;
    std::string value;
};

} // namespace Ovelin::xmldom
