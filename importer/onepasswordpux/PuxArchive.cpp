#include "onepasswordpux/PuxArchive.h"

#include <algorithm>
#include <fstream>
#include <string_view>

#include "framework/ImportFailure.h"
#include "framework/Text.h"

namespace Ovelin {

namespace {

// Larger than any export; keeps a forged size from exhausting memory.
constexpr zip_uint64_t kMaxEntrySize = 1ull << 30;

struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Depth first with each folder's names in byte order: compare the paths name by name.
bool walkOrder(const std::string& a, const std::string& b) {
    auto pa = Text::split(a, "/");
    auto pb = Text::split(b, "/");
    return std::lexicographical_compare(pa.begin(), pa.end(), pb.begin(), pb.end());
}

} // namespace

bool PuxArchive::looksLikeArchive(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    in.read(head, sizeof head);
    return in.gcount() == 4 && std::string_view(head, 4) == std::string_view("PK\x03\x04", 4);
}

PuxArchive::PuxArchive(const std::string& path) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!z) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        std::string text = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw ImportFailure("open " + path + ": " + text);
    }
    zip_.reset(z);
    zip_int64_t count = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
        if (!name)
            continue;
        std::string entry = name;
        if (entry.rfind("files/", 0) == 0 && entry.size() > 6 && entry.back() != '/')
            files_.push_back(entry);
    }
    std::sort(files_.begin(), files_.end(), walkOrder);
}

std::optional<std::string> PuxArchive::readEntry(zip_int64_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE) || st.size > kMaxEntrySize)
        return std::nullopt;
    std::unique_ptr<zip_file_t, FileCloser> file(
        zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(st.size), '\0');
    zip_uint64_t done = 0;
    while (done < st.size) {
        zip_int64_t n = zip_fread(file.get(), out.data() + done, st.size - done);
        if (n <= 0)
            return std::nullopt;
        done += static_cast<zip_uint64_t>(n);
    }
    return out;
}

std::string PuxArchive::exportData() const {
    zip_int64_t index = zip_name_locate(zip_.get(), "export.data", 0);
    if (index < 0)
        throw ImportFailure("the archive holds no export.data");
    auto data = readEntry(index);
    if (!data)
        throw ImportFailure("export.data cannot be read from the archive");
    return *data;
}

std::optional<std::string> PuxArchive::read(const std::string& name) const {
    zip_int64_t index = zip_name_locate(zip_.get(), name.c_str(), 0);
    if (index < 0)
        return std::nullopt;
    return readEntry(index);
}

} // namespace Ovelin
