#pragma once

#include "platform/preferences/IPreferencesStore.h"

#include <memory>
#include <string>

class QSettings;

namespace Ovelin {

// The desktop program's preferences store: the user's native settings file of
// the shared organisation and application names, written through QSettings.
// Separate processes (the native-messaging host) read the same file.
class QSettingsPreferencesStore final : public IPreferencesStore {
public:
    QSettingsPreferencesStore();
    // A store on an explicit settings file in the same format, for tools and tests.
    explicit QSettingsPreferencesStore(const std::string& filePath);
    ~QSettingsPreferencesStore() override;

    QSettingsPreferencesStore(const QSettingsPreferencesStore&) = delete;
    QSettingsPreferencesStore& operator=(const QSettingsPreferencesStore&) = delete;

    IntegerPreference readInteger(std::string_view key) const override;
    [[nodiscard]] bool writeInteger(std::string_view key, std::int64_t value) override;

    // The file the store reads and writes.
    std::string filePath() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace Ovelin
