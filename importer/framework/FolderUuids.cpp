#include "framework/FolderUuids.h"

#include "framework/FolderTable.h"

namespace Ovelin {

const std::string& FolderUuids::of(const std::string& name) {
    auto it = uuids_.find(name);
    if (it == uuids_.end()) {
        it = uuids_.emplace(name, utils::NewUuid()).first;
    }
    return it->second;
}

} // namespace Ovelin
