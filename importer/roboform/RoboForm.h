#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/DefaultImporter.h"
#include "framework/FolderTable.h"
#include "framework/JsonValue.h"

namespace Ovelin {

namespace soup {
class Root;
}

// RoboForm HTML print lists: the Windows layout (one list of logins,
// safenotes or identities per page, English or German) and the Mac layout
// (one card per table, read as the -ty card type says).
class RoboForm : public DefaultImporter {
public:
    static TemplateTable templates();
    std::string Parse(const std::string& path, const std::string& cardType) override;

private:
    struct Template {
        bool found = false;
        std::string templateId;
        std::string category;
    };

    JsonArray parseLoginsWin(const soup::Root& page);
    JsonValue loginCard(const soup::Root& card, const FolderTable& folders);
    JsonArray parseSecureNoteWin(const soup::Root& page);
    JsonValue secureNoteCard(const soup::Root& card, const FolderTable& folders);
    JsonArray parseIdentityofWin(const soup::Root& page);
    JsonValue identityCard(const soup::Root& card, const std::string& folderUuid);
    Template templateOf(const std::string& categoryName);
    JsonValue cardMac(const soup::Root& table);
    Template templateDetect(const soup::Root& table);
    JsonArray fields(const soup::Root& card, const std::string& layout);
    FolderTable itemsFolder(const std::vector<std::vector<std::string>>& paths);
    // The folders named by the captions (tag with class "caption") of the page: every caption's
    // path without its last part, which names the item.
    FolderTable captionFolders(const soup::Root& page, const std::string& tag);

    std::string cardType_;
    std::string ty_;
    JsonArray folders_;
    // Items of the Mac layout read so far (kept when a later card fails).
    JsonArray macItems_;
};

} // namespace Ovelin
