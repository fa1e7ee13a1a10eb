#include "commands/entities/Keyfile.h"

#include "security/Crypto.h"
#include "utils/DateUtils.h"
#include "utils/FileUtils.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace Ovelin {

namespace {

constexpr const char* kOpenTag = "<key>";
constexpr const char* kCloseTag = "</key>";
constexpr std::size_t kOpenTagLength = 5;
constexpr std::size_t kCloseTagLength = 6;
constexpr std::size_t kHexLength = 64;
// A trailing line end (LF or CRLF) written by an editor is tolerated.
constexpr long kMaxFileLength = static_cast<long>(kKeyfileTextLength) + 2;

struct FileCloser {
    void operator()(FILE* file) const {
        if (file)
            FileUtils::closeFile(file);
    }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

std::shared_ptr<SecureMemory::ByteArray> emptyKey() {
    return std::make_shared<SecureMemory::ByteArray>(nullptr, 0);
}

KeyfileReadResult failure(std::int32_t code) {
    return KeyfileReadResult{emptyKey(), code};
}

} // namespace

std::unique_ptr<SecureMemory::ByteArray> keyfileText(const SecureMemory::ByteArray* key) {
    if (!key || !key->hasBytes())
        return std::make_unique<SecureMemory::ByteArray>(nullptr, 0);
    const auto hex = SecureMemory::ByteArray::toSecureHex(key);
    if (!hex)
        return std::make_unique<SecureMemory::ByteArray>(nullptr, 0);
    secure_string text;
    text.reserve(kOpenTagLength + hex->size() + kCloseTagLength + 1);
    text.append(kOpenTag).append(hex->c_str(), hex->size()).append(kCloseTag);
    // ByteArray keeps one spare zero byte past its length.
    return std::make_unique<SecureMemory::ByteArray>(text.data(), static_cast<std::int32_t>(text.size()),
                                                     true);
}

bool writeKeyfile(const SecureMemory::ByteArray* key, const std::string& path) {
    if (!key)
        return false;
    const auto text = keyfileText(key);
    // The text goes to a file beside the target that is then renamed over it:
    // a write that fails half-way never replaces a key file that a vault may
    // still need, and leaves nothing behind.
    const std::string temporary = path + "." + generateUuid().substr(0, 8) + ".tmp";
    FileHandle file(FileUtils::openFile(temporary, true));
    if (!file)
        return false;
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    bool written = true;
    for (std::int32_t i = 0; i < text->length && written; ++i)
        written = std::fputc(text->data[i], file.get()) != EOF;
    written = FileUtils::closeFile(file.release()) == 0 && written;
    std::error_code error;
    if (written) {
        std::filesystem::rename(std::filesystem::u8path(temporary), std::filesystem::u8path(path), error);
        written = !error;
    }
    if (!written)
        std::filesystem::remove(std::filesystem::u8path(temporary), error);
    return written;
}

KeyfileReadResult readKeyfile(const std::string& path) {
    if (path.empty())
        return KeyfileReadResult{emptyKey(), KeyfileCodes::kOk};

    FileHandle file(FileUtils::openFile(path, false));
    if (!file)
        return failure(KeyfileCodes::kCannotOpen);
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return failure(KeyfileCodes::kNotAKeyfile);
    const long size = std::ftell(file.get());
    if (size < static_cast<long>(kKeyfileTextLength) || size > kMaxFileLength)
        return failure(KeyfileCodes::kNotAKeyfile);
    std::rewind(file.get());

    // First line only: a line end inside the first 75 bytes makes the tags miss.
    SecureMemory::ByteArray line(nullptr, static_cast<std::int32_t>(size) + 1);
    if (!std::fgets(reinterpret_cast<char*>(line.data), static_cast<int>(size) + 1, file.get()))
        return failure(KeyfileCodes::kNotAKeyfile);
    file.reset();

    const char* text = reinterpret_cast<const char*>(line.data);
    if (std::strncmp(text, kOpenTag, kOpenTagLength) != 0)
        return failure(KeyfileCodes::kNotAKeyfile);
    SecureMemory::ByteArray digits(text + kOpenTagLength, static_cast<std::int32_t>(kHexLength));
    if (std::strncmp(text + kOpenTagLength + kHexLength, kCloseTag, kCloseTagLength) != 0)
        return failure(KeyfileCodes::kNotAKeyfile);
    for (std::size_t i = 0; i < kHexLength; ++i) {
        if (!std::isxdigit(digits.data[i]))
            return failure(KeyfileCodes::kNotAKeyfile);
    }
    std::shared_ptr<SecureMemory::ByteArray> key(
        SecureMemory::ByteArray::fromHex(reinterpret_cast<const char*>(digits.data), kHexLength, true));
    if (!key || key->length != static_cast<std::int32_t>(kKeyfileKeyLength))
        return failure(KeyfileCodes::kNotAKeyfile);
    return KeyfileReadResult{std::move(key), KeyfileCodes::kOk};
}

KeyfileReadResult keyfileFromCommandData(const nlohmann::json& data) {
    if (!data.is_object() || !data.contains("keyfile"))
        return KeyfileReadResult{emptyKey(), KeyfileCodes::kOk};
    return readKeyfile(data.at("keyfile").get<std::string>());
}

std::unique_ptr<SecureMemory::ByteArray> generateKeyfileKey() {
    const auto seed = Crypto::randomBytes(kKeyfileKeyLength);
    return Crypto::sha256(seed->data, static_cast<std::size_t>(seed->length), true);
}

} // namespace Ovelin
