#include "framework/ImportFailure.h"

#include <cstring>

namespace Ovelin {

FileOpenFailure::FileOpenFailure(const std::string& path, int err)
    : ImportFailure("open " + path + ": " + std::strerror(err)), path_(path), err_(err) {}

JsonValue FileOpenFailure::details() const {
    JsonOrderedObject o;
    o.members.emplace_back("Op", "open");
    o.members.emplace_back("Path", path_);
    o.members.emplace_back("Err", err_);
    return JsonValue(std::move(o));
}

ReadFailure::ReadFailure(const std::string& path, int err)
    : ImportFailure("read " + path + ": " + std::strerror(err)) {}

std::string failureMessage(const std::exception& e) {
    return e.what();
}

JsonValue failureDetails(const std::exception& e) {
    if (const auto* f = dynamic_cast<const ImportFailure*>(&e))
        return f->details();
    return JsonValue::object();
}

} // namespace Ovelin
