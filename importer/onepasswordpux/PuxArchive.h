#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zip.h>

namespace Ovelin {

// A 1PUX export as the exporting program saves it: one zip archive holding "export.data" and the
// export's files under "files/". Entries are read into memory on demand; nothing is unpacked to
// disk, so no entry name can reach outside the archive.
class PuxArchive {
public:
    // True when the file begins like a zip archive.
    static bool looksLikeArchive(const std::string& path);

    // Throws ImportFailure when the archive cannot be opened.
    explicit PuxArchive(const std::string& path);

    // The export document; throws ImportFailure when the archive has none or it cannot be read.
    std::string exportData() const;

    // Entry names of the files under "files/", depth first, the names within each folder in
    // ascending byte order (the order of a walk over the unpacked folder).
    const std::vector<std::string>& files() const { return files_; }

    // The entry's content, nothing when it cannot be read.
    std::optional<std::string> read(const std::string& name) const;

private:
    struct Closer {
        void operator()(zip_t* z) const { zip_discard(z); }
    };
    std::optional<std::string> readEntry(zip_int64_t index) const;

    std::unique_ptr<zip_t, Closer> zip_;
    std::vector<std::string> files_;
};

} // namespace Ovelin
