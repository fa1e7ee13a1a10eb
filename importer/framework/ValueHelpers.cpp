#include "framework/ValueHelpers.h"

#include <arpa/inet.h>
#include <memory>

#include <libpsl.h>
#include <openssl/evp.h>

#include "framework/ImportFailure.h"
#include "framework/Text.h"

namespace Ovelin::utils {

std::string MergeStringList(const std::vector<std::string>& list, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += sep;
        out += Text::trimSpace(list[i]);
    }
    return out;
}

std::string extractHostnameFromUrl(std::string_view text) {
    std::size_t scheme = text.find("://");
    if (scheme != std::string_view::npos)
        text.remove_prefix(scheme + 3);
    text = text.substr(0, text.find('/'));
    text = text.substr(0, text.find(':'));
    if (text.starts_with("www."))
        text.remove_prefix(4);
    return std::string(text);
}

namespace {

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool validOptionalPort(std::string_view port) {
    if (port.empty())
        return true;
    if (port[0] != ':')
        return false;
    for (char c : port.substr(1))
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool validHostChars(std::string_view host) {
    for (std::size_t i = 0; i < host.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(host[i]);
        if (c >= 0x80)
            continue;
        if (std::isalnum(c))
            continue;
        if (c == '%') {
            if (i + 2 >= host.size() + 0 || !isHex(host[i + 1]) || !isHex(host[i + 2]))
                return false;
            i += 2;
            continue;
        }
        if (std::string_view("-_.~!$&'()*+,;=:[]<>\"").find(static_cast<char>(c)) == std::string_view::npos)
            return false;
    }
    return true;
}

// The host of a URL written with an authority ("scheme://host..."), without port or IPv6 brackets.
// Empty when the text is no such URL or does not parse.
std::string urlHost(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return {};
    std::string_view rest = text;
    // Scheme: a letter, then letters, digits, "+", "-", "." up to ":".
    if (!rest.empty() && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        for (std::size_t i = 1; i < rest.size(); ++i) {
            char c = rest[i];
            if (c == ':') {
                rest.remove_prefix(i + 1);
                break;
            }
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
                break;
        }
    } else if (!rest.empty() && rest[0] == ':') {
        return {}; // missing scheme
    }
    rest = rest.substr(0, rest.find('#'));
    rest = rest.substr(0, rest.find('?'));
    if (!rest.starts_with("//"))
        return {};
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find('/'));
    std::size_t at = authority.rfind('@');
    std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (!host.empty() && host[0] == '[') {
        std::size_t close = host.find(']');
        if (close == std::string_view::npos || !validOptionalPort(host.substr(close + 1)))
            return {};
        return std::string(host.substr(1, close - 1));
    }
    std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos) {
        if (!validOptionalPort(host.substr(colon)))
            return {};
        host = host.substr(0, colon);
    }
    if (!validHostChars(host))
        return {};
    return std::string(host);
}

bool isIpAddress(const std::string& s) {
    unsigned char buf[16];
    return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

struct PslFree {
    void operator()(psl_ctx_t* p) const {
        if (p != psl_builtin())
            psl_free(p);
    }
};

const psl_ctx_t* suffixList() {
    static std::unique_ptr<psl_ctx_t, PslFree> ctx([] {
        psl_ctx_t* p = psl_load_file("/usr/share/publicsuffix/public_suffix_list.dat");
        return p ? p : const_cast<psl_ctx_t*>(psl_builtin());
    }());
    return ctx.get();
}

// Public suffix plus one label, or "" when there is none.
std::string registrableDomain(const std::string& host) {
    if (host.empty() || host.front() == '.' || host.back() == '.' || host.find("..") != std::string::npos)
        return {};
    const psl_ctx_t* psl = suffixList();
    if (!psl)
        return {};
    const char* reg = psl_registrable_domain(psl, host.c_str());
    return reg ? std::string(reg) : std::string();
}

} // namespace

std::string GetPrincipalDomainNameFromUrl(std::string_view text) {
    std::string host = urlHost(text);
    if (!host.empty()) {
        if (host.starts_with("www."))
            host.erase(0, 4);
        if (!host.empty())
            return host;
    }
    std::string extracted = extractHostnameFromUrl(text);
    if (isIpAddress(extracted))
        return extracted;
    std::string reg = registrableDomain(extracted);
    return reg.empty() ? extracted : reg;
}

namespace {

bool hasPrefixAt(std::string_view data, std::string_view sig, std::size_t at = 0) {
    return data.size() >= at + sig.size() && data.substr(at, sig.size()) == sig;
}

bool isBinaryByte(unsigned char c) {
    return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

bool isTagEnd(unsigned char c) {
    return c == ' ' || c == '>';
}

std::string sniff(std::string_view data) {
    using namespace std::string_view_literals;
    if (data.size() > 512)
        data = data.substr(0, 512);
    // Markup, after leading white space, compared without case.
    std::size_t ws = 0;
    while (ws < data.size() && (data[ws] == '\t' || data[ws] == '\n' || data[ws] == '\x0C' ||
                                data[ws] == '\r' || data[ws] == ' '))
        ++ws;
    std::string_view body = data.substr(ws);
    static const char* const htmlTags[] = {
        "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
        "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
    for (const char* tag : htmlTags) {
        std::string_view t(tag);
        if (body.size() <= t.size())
            continue;
        bool match = true;
        for (std::size_t i = 0; i < t.size() && match; ++i)
            match = std::toupper(static_cast<unsigned char>(body[i])) == static_cast<unsigned char>(t[i]);
        if (match && isTagEnd(static_cast<unsigned char>(body[t.size()])))
            return "text/html; charset=utf-8";
    }
    if (hasPrefixAt(body, "<?xml"))
        return "text/xml; charset=utf-8";
    struct Sig {
        std::string_view prefix;
        const char* type;
    };
    static const Sig exact[] = {
        {"%PDF-"sv, "application/pdf"},
        {"%!PS-Adobe-"sv, "application/postscript"},
        {"\xFE\xFF"sv, "text/plain; charset=utf-16be"},
        {"\xFF\xFE"sv, "text/plain; charset=utf-16le"},
        {"\xEF\xBB\xBF"sv, "text/plain; charset=utf-8"},
        {"\x00\x00\x01\x00"sv, "image/x-icon"},
        {"\x00\x00\x02\x00"sv, "image/x-icon"},
        {"BM"sv, "image/bmp"},
        {"GIF87a"sv, "image/gif"},
        {"GIF89a"sv, "image/gif"},
        {"\x89PNG\x0D\x0A\x1A\x0A"sv, "image/png"},
        {"\xFF\xD8\xFF"sv, "image/jpeg"},
        {"ID3"sv, "audio/mpeg"},
        {"OggS\x00"sv, "application/ogg"},
        {"MThd\x00\x00\x00\x06"sv, "audio/midi"},
        {"\x1A\x45\xDF\xA3"sv, "video/webm"},
        {"wOFF"sv, "font/woff"},
        {"wOF2"sv, "font/woff2"},
        {"\x00\x01\x00\x00"sv, "font/ttf"},
        {"OTTO"sv, "font/otf"},
        {"ttcf"sv, "font/collection"},
        {"\x1F\x8B\x08"sv, "application/x-gzip"},
        {"PK\x03\x04"sv, "application/zip"},
        {"Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"},
        {"Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"},
        {"\x00\x61\x73\x6D"sv, "application/wasm"},
    };
    for (const auto& s : exact)
        if (hasPrefixAt(data, s.prefix))
            return s.type;
    if (hasPrefixAt(data, "RIFF")) {
        if (hasPrefixAt(data, "WEBPVP", 8))
            return "image/webp";
        if (hasPrefixAt(data, "AVI ", 8))
            return "video/avi";
        if (hasPrefixAt(data, "WAVE", 8))
            return "audio/wave";
    }
    if (hasPrefixAt(data, "FORM") && hasPrefixAt(data, "AIFF", 8))
        return "audio/aiff";
    if (hasPrefixAt(data, "ftyp", 4) && data.size() >= 12)
        return "video/mp4";
    for (char c : data)
        if (isBinaryByte(static_cast<unsigned char>(c)))
            return "application/octet-stream";
    return "text/plain; charset=utf-8";
}

} // namespace

std::string GetMimeTypeForAttachment(std::string_view bytes) {
    std::string type = sniff(bytes);
    type = type.substr(0, type.find(';'));
    if (type.empty())
        return "application/octet-stream";
    if (Text::equalFold(type, "text/csv"))
        return "text/plain";
    return type;
}

bool UidExists(const JsonArray& fields, std::string_view uid) {
    for (const auto& f : fields) {
        const JsonValue* u = f.find("uid");
        if (u && u->isString() && u->asString() == uid)
            return true;
    }
    return false;
}

bool ApplyUidRule(JsonObject& field, const JsonArray& fieldsSoFar, const TemplateRecord* record,
                  std::string_view name, std::string_view label) {
    if (record) {
        auto it = record->fields.find(name);
        if (it != record->fields.end() && !UidExists(fieldsSoFar, it->second)) {
            field["uid"] = it->second;
            return true;
        }
    }
    field["label"] = std::string(label);
    return false;
}

std::string CategoryOf(std::string_view templateId) {
    return std::string(templateId.substr(0, templateId.find('.')));
}

std::string Base64Encode(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0)
        throw ImportFailure("illegal base64 data");
    std::string out(text.size() / 4 * 3 + 1, '\0');
    int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        throw ImportFailure("illegal base64 data");
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=')
        ++pad;
    if (text.size() > 1 && text[text.size() - 2] == '=')
        ++pad;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

} // namespace Ovelin::utils
