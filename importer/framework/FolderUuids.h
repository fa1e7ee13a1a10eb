#pragma once

#include <map>
#include <string>

namespace Ovelin {

// A random uuid per folder name (or path), made the first time the name is asked for and the
// same for every later ask.
class FolderUuids {
public:
    const std::string& of(const std::string& name);
    void clear() { uuids_.clear(); }

private:
    std::map<std::string, std::string, std::less<>> uuids_;
};

} // namespace Ovelin
