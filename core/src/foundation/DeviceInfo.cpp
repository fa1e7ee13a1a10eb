#include "foundation/DeviceInfo.h"

namespace Ovelin {

nlohmann::json DeviceInfo::toJson() const {
    return nlohmann::json{{"country", country},
                          {"id", id},
                          {"uuid", uuid},
                          {"lang", lang},
                          {"type", type},
                          {"name", name},
                          {"os", os},
                          {"os_version", os_version},
                          {"flavour", flavour},
                          {"flavour_version", flavour_version},
                          {"dm", dm},
                          {"dm_version", dm_version},
                          {"architecture", architecture},
                          {"edgeWebViewRuntime", edgeWebViewRuntime}};
}

DeviceInfo DeviceInfo::fromJson(const nlohmann::json& object) {
    DeviceInfo info;
    info.country = object.value("country", std::string());
    info.id = object.value("id", std::string());
    info.uuid = object.value("uuid", std::string());
    info.lang = object.value("lang", std::string());
    info.type = object.value("type", std::string());
    info.name = object.value("name", std::string());
    info.os = object.value("os", std::string());
    info.os_version = object.value("os_version", std::string());
    info.flavour = object.value("flavour", std::string());
    info.flavour_version = object.value("flavour_version", std::string());
    info.dm = object.value("dm", std::string());
    info.dm_version = object.value("dm_version", std::string());
    info.architecture = object.value("architecture", std::string());
    info.edgeWebViewRuntime = object.value("edgeWebViewRuntime", false);
    return info;
}

} // namespace Ovelin
