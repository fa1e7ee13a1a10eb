#include "platform/preferences/linux/PreferencesFileReader.h"

#include "platform/preferences/IPreferencesStore.h"
#include "platform/preferences/linux/IniSettingsText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace Ovelin {
namespace {

// A settings file is a few kilobytes; anything far larger is not one (or is a
// device that never ends) and is refused rather than read without bound.
constexpr size_t kMaxFileSize = 16 * 1024 * 1024;

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads the whole file; on failure returns nullopt and a description in `error`.
std::optional<std::string> readWholeFile(const std::string& path, std::string& error) {
    FileDescriptor file;
    do {
        file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string data;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0)
            return data;
        if (data.size() + static_cast<size_t>(n) > kMaxFileSize) {
            error = "cannot read " + path + ": the file is larger than " + std::to_string(kMaxFileSize) +
                    " bytes";
            return std::nullopt;
        }
        data.append(buffer, static_cast<size_t>(n));
    }
}

std::optional<std::int64_t> parseDecimal(const std::u16string& text) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == u'-';
    if (negative)
        i = 1;
    if (i == text.size())
        return std::nullopt;
    // Accumulate as a negative number so that the most negative value fits too.
    std::int64_t value = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == kMin)
        return std::nullopt;
    return -value;
}

std::u16string u16(const char* ascii) {
    return std::u16string(ascii, ascii + std::strlen(ascii));
}

bool startsWith(const std::u16string& text, const char* ascii) {
    const std::u16string prefix = u16(ascii);
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Values the settings library cannot write as plain text are written as
// "@Variant(" followed by its binary stream form, one character per byte: a
// big-endian type id, then the value big-endian. These are the integer types.
std::optional<std::int64_t> decodeSerialisedInteger(const std::u16string& payload) {
    std::vector<unsigned char> bytes;
    bytes.reserve(payload.size());
    for (char16_t c : payload)
        bytes.push_back(c <= 0xFF ? static_cast<unsigned char>(c) : '?');
    if (bytes.size() < 4)
        return std::nullopt;
    const std::uint32_t typeId = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                                 (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
    struct IntegerType {
        std::uint32_t id;
        size_t size;
        bool isSigned;
    };
    static constexpr IntegerType kTypes[] = {
        {2, 4, true},    // int
        {3, 4, false},   // unsigned int
        {4, 8, true},    // long long
        {5, 8, false},   // unsigned long long
        {129, 8, true},  // long
        {130, 2, true},  // short
        {131, 1, true},  // char
        {132, 8, false}, // unsigned long
        {133, 2, false}, // unsigned short
        {134, 1, false}, // unsigned char
        {137, 1, true},  // signed char
    };
    for (const IntegerType& type : kTypes) {
        if (type.id != typeId)
            continue;
        if (bytes.size() < 4 + type.size)
            return std::nullopt;
        std::uint64_t raw = 0;
        for (size_t k = 0; k < type.size; ++k)
            raw = (raw << 8) | bytes[4 + k];
        if (type.isSigned) {
            const unsigned bits = static_cast<unsigned>(type.size * 8);
            if (bits < 64 && (raw >> (bits - 1)) & 1)
                raw |= ~std::uint64_t(0) << bits; // sign-extend
            return static_cast<std::int64_t>(raw);
        }
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(raw);
    }
    return std::nullopt;
}

std::optional<std::int64_t> decodeInteger(const IniSettingsText::Value& value) {
    if (value.isList)
        return std::nullopt;
    const std::u16string& text = value.text;
    if (!text.empty() && text[0] == u'@') {
        // "@@..." is a text that begins with '@'; other '@' forms are typed values.
        if (!text.empty() && text.back() == u')') {
            if (startsWith(text, "@String("))
                return parseDecimal(text.substr(8, text.size() - 9));
            if (startsWith(text, "@Variant("))
                return decodeSerialisedInteger(text.substr(9));
        }
        return std::nullopt;
    }
    return parseDecimal(text);
}

std::string groupOf(std::string_view key) {
    const size_t slash = key.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(key.substr(0, slash));
}

} // namespace

PreferencesFileReader::PreferencesFileReader(std::string filePath) : m_filePath(std::move(filePath)) {}

std::string PreferencesFileReader::defaultFilePath() {
    std::string configHome;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        configHome = xdg;
    } else {
        std::string home;
        if (const char* env = std::getenv("HOME"); env && *env) {
            home = env;
        } else {
            struct passwd entry {};
            struct passwd* found = nullptr;
            std::vector<char> buffer(16384);
            if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
                found->pw_dir)
                home = found->pw_dir;
        }
        configHome = home + "/.config";
    }
    return configHome + "/" + std::string(kPreferencesOrganisation) + "/" +
           std::string(kPreferencesApplication) + ".conf";
}

IntegerPreference PreferencesFileReader::readInteger(std::string_view key) const {
    IntegerPreference result;
    std::string error;
    const std::optional<std::string> data = readWholeFile(m_filePath, error);
    if (!data) {
        result.status = PreferenceStatus::StoreMissing;
        result.error = error;
        return result;
    }
    const IniSettingsText settings = IniSettingsText::parse(*data);
    const std::optional<std::string> raw = settings.rawValue(key);
    if (!raw) {
        const std::string group = groupOf(key);
        if (!group.empty() && !settings.hasGroup(group)) {
            result.status = PreferenceStatus::GroupMissing;
            result.error = m_filePath + " has no group \"" + group + "\"";
        } else {
            result.status = PreferenceStatus::ValueMissing;
            result.error = m_filePath + " has no value \"" + std::string(key) + "\"";
        }
        return result;
    }
    const std::optional<std::int64_t> value = decodeInteger(IniSettingsText::unescapeValue(*raw));
    if (!value) {
        result.status = PreferenceStatus::NotAnInteger;
        result.error = "the value \"" + std::string(key) + "\" in " + m_filePath + " is not an integer";
        return result;
    }
    result.status = PreferenceStatus::Found;
    result.value = *value;
    return result;
}

} // namespace Ovelin
