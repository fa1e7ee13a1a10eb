#pragma once

#include "platform/preferences/IntegerPreference.h"

#include <string>
#include <string_view>

namespace Ovelin {

// Reads the per-user settings file that the desktop program writes, without the
// desktop's settings library, for programs that must stay small (the browsers'
// native-messaging host). The file is read anew on every call.
class PreferencesFileReader {
public:
    explicit PreferencesFileReader(std::string filePath);

    // The user's settings file: $XDG_CONFIG_HOME/Marlo Software Systems Pvt Ltd/Ovelin.conf, or
    // ~/.config/Marlo Software Systems Pvt Ltd/Ovelin.conf when XDG_CONFIG_HOME is unset or not absolute.
    static std::string defaultFilePath();

    const std::string& filePath() const { return m_filePath; }

    // A value counts as an integer when it is written as plain decimal digits with an
    // optional minus sign and fits in 64 bits, or is one of the settings library's
    // serialised integer types. Anything else (text, lists, booleans, numbers with a
    // fraction) is NotAnInteger.
    IntegerPreference readInteger(std::string_view key) const;

private:
    std::string m_filePath;
};

} // namespace Ovelin
