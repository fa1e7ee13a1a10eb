#include "sync/adaptor/CloudMetaDb.h"

#include "foundation/Logger.h"
#include "utils/StringUtils.h"

#include <exception>
#include <tuple>

namespace Ovelin {

namespace {

void logFailure(const char* context, const std::string& key, const std::exception& error) {
    if (Logger::isLevelEnabled(LogLevel::Debug))
        LogMessage(LogLevel::Debug, context).append(key + " : " + error.what());
}

} // namespace

CloudMetaDb::CloudMetaDb(const std::string& path) : SafeQL(path) {
    createTables({"CREATE TABLE IF NOT EXISTS main(ID INTEGER PRIMARY KEY AUTOINCREMENT,key TEXT UNIQUE NOT "
                  "NULL,value TEXT);"});
}

std::string CloudMetaDb::getStringForKey(const std::string& key, const std::string& defaultValue) {
    try {
        auto rows = executor_bind_ret<std::string>("select value from main where key=?", key);
        if (!rows.empty())
            return rows.front();
    } catch (const std::exception& e) {
        logFailure("Ovelin::CloudMetaDb::getStringForKey", key, e);
    }
    return defaultValue;
}

void CloudMetaDb::setStringForKey(const std::string& key, const std::string& value) {
    try {
        executor_bind_single("REPLACE INTO main(value,key) VALUES(?,?);", std::make_tuple(value, key));
    } catch (const std::exception& e) {
        logFailure("Ovelin::CloudMetaDb::setStringForKey", key, e);
    }
}

std::uint64_t CloudMetaDb::getIntForKey(const std::string& key, std::uint64_t defaultValue) {
    const std::string text = getStringForKey(key, std::to_string(defaultValue));
    return StringUtils::stringToNumType<unsigned long long>(text, defaultValue);
}

void CloudMetaDb::setIntForKey(const std::string& key, std::uint64_t value) {
    setStringForKey(key, std::to_string(value));
}

} // namespace Ovelin
