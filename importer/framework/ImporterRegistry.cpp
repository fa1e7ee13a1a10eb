#include "framework/ImporterRegistry.h"

namespace Ovelin {

ImporterRegistry& ImporterRegistry::instance() {
    static ImporterRegistry registry;
    return registry;
}

void ImporterRegistry::add(const std::string& className, Factory factory, Templates templates) {
    entries_[className] = Entry{std::move(factory), templates ? templates() : TemplateTable{}};
}

bool ImporterRegistry::has(std::string_view className) const {
    return entries_.find(className) != entries_.end();
}

std::unique_ptr<Importer> ImporterRegistry::create(std::string_view className,
                                                   const std::string& language) const {
    auto it = entries_.find(className);
    if (className.empty() || it == entries_.end())
        return nullptr;
    auto importer = it->second.factory();
    importer->Init(language, it->second.templates);
    return importer;
}

ImporterRegistrar::ImporterRegistrar(const std::string& className, ImporterRegistry::Factory factory,
                                     ImporterRegistry::Templates templates) {
    ImporterRegistry::instance().add(className, std::move(factory), std::move(templates));
}

} // namespace Ovelin
