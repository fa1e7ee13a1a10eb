#include "foundation/SoftwareInfo.h"

namespace Ovelin {

nlohmann::json SoftwareInfo::toJson() const {
    return nlohmann::json{
        {"version", version}, {"code", code}, {"lang", lang}, {"beta", beta}, {"build", build}};
}

SoftwareInfo SoftwareInfo::fromJson(const nlohmann::json& object) {
    SoftwareInfo info;
    info.version = object.value("version", std::string());
    info.code = object.value("code", std::string());
    info.lang = object.value("lang", std::string());
    info.beta = object.value("beta", false);
    info.build = object.value("build", std::string());
    return info;
}

} // namespace Ovelin
