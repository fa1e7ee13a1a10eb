#pragma once

namespace Ovelin {

class CommandRouter;

// Binds the entity command processors (templates and categories, folders, generator, settings,
// icons, attachments, and the strength and cloud-credential master actions) to the dispatcher's
// routing table.
class EntityRoutes {
public:
    EntityRoutes() = delete;
    static void bind(CommandRouter& router);
};

} // namespace Ovelin
