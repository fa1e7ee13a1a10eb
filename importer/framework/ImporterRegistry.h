#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "framework/Importer.h"

namespace Ovelin {

// Class name -> how to make that importer and its template table. Formats add themselves with a
// static ImporterRegistrar in their own .cpp, so the program knows every format linked into it.
class ImporterRegistry {
public:
    using Factory = std::function<std::unique_ptr<Importer>()>;
    using Templates = std::function<TemplateTable()>;

    static ImporterRegistry& instance();

    void add(const std::string& className, Factory factory, Templates templates);
    bool has(std::string_view className) const;

    // A new importer of the class, Init(language, its template table) already called; nullptr
    // for a class name that nothing registered (the empty name included).
    std::unique_ptr<Importer> create(std::string_view className, const std::string& language) const;

private:
    struct Entry {
        Factory factory;
        TemplateTable templates; // built once, at registration
    };
    std::map<std::string, Entry, std::less<>> entries_;
};

// Registers a format at program start:
//   namespace { const ImporterRegistrar registrar("Chrome", [] { return std::make_unique<Chrome>(); },
//                                                 &Chrome::templates); }
class ImporterRegistrar {
public:
    ImporterRegistrar(const std::string& className, ImporterRegistry::Factory factory,
                      ImporterRegistry::Templates templates);
};

// The failure text for a class name that makes no importer.
inline constexpr const char* kUnknownImporterText =
    "module name must be as same as importer class name in lower case";

} // namespace Ovelin
