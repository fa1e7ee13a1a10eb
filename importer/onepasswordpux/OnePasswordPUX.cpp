#include "onepasswordpux/OnePasswordPUX.h"

#include <set>
#include <vector>

#include "formatframe/DisplayText.h"
#include "formatframe/ExportFiles.h"
#include "formatframe/FormatRun.h"
#include "formatframe/OnePasswordFields.h"
#include "framework/ImportFailure.h"
#include "framework/ImporterRegistry.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {

const ImporterRegistrar registrar(
    "OnePasswordPUX", [] { return std::make_unique<OnePasswordPUX>(); }, &OnePasswordPUX::templates);

// The template uid found for the field unless an earlier field of the same list took it; the
// title-cased name as its label otherwise.
void setUidOrLabel(JsonObject& field, const std::pair<bool, std::string>& uid, const std::string& name,
                   std::set<std::string>& uidsTaken) {
    if (uid.first && uidsTaken.insert(uid.second).second)
        field["uid"] = uid.second;
    else
        field["label"] = Text::unicodeTitleCase(name);
}

bool isDateType(const std::string& type) {
    return type == "date" || type == "ccExpiry" || type == "ccValidfrom";
}

// A non-empty text member, nothing when it is absent, null or empty; another kind fails.
std::string nonEmptyText(const Json& object, std::string_view key) {
    const Json* v = SourceJson::member(object, key);
    return v ? SourceJson::text(*v, key) : std::string();
}

// A key length as shown: numbers in their general form, texts as they are.
std::string lengthText(const Json& length) {
    if (length.is_string())
        return length.get<std::string>();
    if (length.is_number())
        return DisplayText::generalNumber(length.get<double>());
    if (length.is_boolean())
        return length.get<bool>() ? "true" : "false";
    return length.dump();
}

JsonValue sensitiveRecord(const std::string& label, JsonValue value) {
    JsonObject record;
    record["label"] = label;
    record["value"] = std::move(value);
    record["sensitive"] = 1;
    return JsonValue(std::move(record));
}

} // namespace

std::tuple<bool, std::string, std::string> OnePasswordPUX::getTemplate(const std::string& categoryUuid) {
    auto it = TemplateMap.find(categoryUuid);
    if (it == TemplateMap.end() || it->second.templateId.empty()) {
        cardType_.clear();
        return {false, "", ""};
    }
    cardType_ = categoryUuid;
    return {true, it->second.templateId, utils::CategoryOf(it->second.templateId)};
}

std::pair<bool, std::string> OnePasswordPUX::getFieldUid(const std::string& label,
                                                         const std::string& categoryUuid) const {
    return OnePasswordFields::templateUid(TemplateMap, label, categoryUuid);
}

std::string OnePasswordPUX::Parse(const std::string& path, const std::string&) {
    // A failed run reports no items: the document is read as a whole or not at all.
    FormatRun run(FormatRun::ItemsOnFailure::None);
    folders_ = FolderTable();
    fileDir_ = ExportFiles::folderOf(path);
    return run.run([&] {
        Json doc = SourceJson::parseObject(SourceJson::readFileOrEmpty(path));
        std::int64_t number = 1;
        for (const auto& account : SourceJson::listMember(doc, "accounts")) {
            for (const auto& vault :
                 SourceJson::listMember(SourceJson::object(account, "account"), "vaults")) {
                for (const auto& item : SourceJson::listMember(SourceJson::object(vault, "vault"), "items")) {
                    SourceJson::object(item, "item");
                    ItemMeta meta;
                    meta.itemNumber = number++;
                    if (const Json* title = SourceJson::member(item, "title"))
                        meta.title = SourceJson::copy(*title);
                    else
                        meta.hasTitle = false;
                    run.unit(meta, [&] { return formatData(item, run.currentField()); });
                }
            }
        }
        run.setFolders(folders_.toRecords());
    });
}

JsonValue OnePasswordPUX::formatData(const Json& item, std::string& label) {
    JsonObject record;
    if (const Json* fav = SourceJson::member(item, "favIndex"))
        record["favorite"] = SourceJson::copy(*fav);
    if (const Json* created = SourceJson::member(item, "createdAt"))
        record["createdAt"] = SourceJson::copy(*created);
    if (const Json* updated = SourceJson::member(item, "updatedAt"))
        record["updated_at"] = SourceJson::copy(*updated);
    if (const Json* state = SourceJson::member(item, "state"); state && *state == "archived")
        record["archived"] = 1;

    auto [found, templateId, category] = getTemplate(SourceJson::textMember(item, "categoryUuid"));
    if (found) {
        record["template_type"] = templateId;
        record["category"] = category;
    }

    const Json& details = SourceJson::objectMember(item, "details");
    const Json& overview = SourceJson::objectMember(item, "overview");
    for (auto& [key, value] : getItemDetails(details, overview, label))
        record[key] = std::move(value);
    return JsonValue(std::move(record));
}

JsonObject OnePasswordPUX::getItemDetails(const Json& details, const Json& overview, std::string& label) {
    JsonObject out;
    if (const Json* title = SourceJson::member(overview, "title"))
        out["title"] = SourceJson::copy(*title);
    if (const Json* note = SourceJson::member(details, "notesPlain"))
        out["note"] = SourceJson::copy(*note);

    JsonArray fields;
    JsonArray attachments;
    if (const Json* loginFields = SourceJson::member(details, "loginFields")) {
        SourceJson::list(*loginFields, "loginFields");
        JsonArray history;
        for (const auto& entry : SourceJson::listMember(details, "passwordHistory")) {
            history.push_back(OnePasswordFields::historyRecord(entry));
        }
        fields = getLoginFields(*loginFields, history, label);
    }

    if (const Json* sections = SourceJson::member(details, "sections")) {
        auto [sectionFields, sectionFiles] = getSectionFields(SourceJson::list(*sections, "sections"), label);
        for (auto& f : sectionFields)
            fields.push_back(std::move(f));
        attachments = std::move(sectionFiles);
    }

    if (const Json* password = SourceJson::member(details, "password")) {
        label = "Password";
        JsonObject field;
        field["value"] = SourceJson::text(*password, "password");
        field["sensitive"] = 1;
        // The password fills the password field of the item's own template, unless a field
        // already holds it; it never takes the uid of another template field.
        auto [hasUid, uid] = getFieldUid("password", cardType_);
        if (hasUid && !utils::UidExists(fields, uid)) {
            field["uid"] = uid;
        } else {
            field["label"] = "Password";
            field["type"] = "password";
        }
        fields.emplace_back(std::move(field));
    }

    if (const Json* attributes = SourceJson::member(details, "documentAttributes")) {
        SourceJson::object(*attributes, "documentAttributes");
        // Without an id every file would match; a document without one has no file to attach.
        std::string documentId = nonEmptyText(*attributes, "documentId");
        if (!documentId.empty())
            for (auto& a : getAttachment(documentId))
                attachments.push_back(std::move(a));
    }

    if (const Json* urls = SourceJson::member(overview, "urls"))
        for (auto& f : getItemUrls(SourceJson::list(*urls, "urls"), label))
            fields.push_back(std::move(f));

    out["fields"] = std::move(fields);
    out["attachments"] = std::move(attachments);

    if (const Json* tags = SourceJson::member(overview, "tags")) {
        SourceJson::list(*tags, "tags");
        getItemTags(*tags);
        JsonArray folders;
        for (const auto& tag : *tags)
            if (!tag.is_null())
                folders.emplace_back(folders_.find(tag.get<std::string>())->uuid);
        if (!folders.empty())
            out["folders"] = std::move(folders);
    }
    return out;
}

JsonArray OnePasswordPUX::getLoginFields(const Json& loginFields, const JsonArray& history,
                                         std::string& label) const {
    JsonArray out;
    std::set<std::string> uidsTaken;
    int unnamed = 0;
    for (const auto& entry : loginFields) {
        if (entry.is_null())
            continue;
        SourceJson::object(entry, "loginFields");
        std::string name;
        if (std::string designation = nonEmptyText(entry, "designation"); !designation.empty()) {
            name = designation;
        } else if (std::string fieldName = nonEmptyText(entry, "name"); !fieldName.empty()) {
            if (OnePasswordFields::isNonDataControl(fieldName, entry, "fieldType"))
                continue;
            name = fieldName;
        } else {
            std::string generated = "Field " + std::to_string(unnamed);
            if (OnePasswordFields::isNonDataControl(generated, entry, "fieldType"))
                continue;
            ++unnamed;
            name = generated;
        }
        label = name;

        std::string value = nonEmptyText(entry, "value");
        if (value.empty() || value == "-1")
            continue;

        JsonObject field;
        field["value"] = value;
        if (const Json* fieldType = SourceJson::member(entry, "fieldType")) {
            if (SourceJson::text(*fieldType, "fieldType") == "P") {
                field["sensitive"] = 1;
                field["history"] = history;
            } else {
                field["sensitive"] = 0;
            }
        }
        setUidOrLabel(field, getFieldUid(name, cardType_), name, uidsTaken);
        out.emplace_back(std::move(field));
    }
    return out;
}

JsonArray OnePasswordPUX::getItemUrls(const Json& urls, std::string& label) const {
    JsonArray out;
    std::set<std::string> uidsTaken;
    for (const auto& entry : urls) {
        if (entry.is_null())
            continue;
        SourceJson::object(entry, "urls");
        std::string name = nonEmptyText(entry, "label");
        if (name.empty())
            name = "website";
        label = name;
        const Json* url = SourceJson::member(entry, "url");
        if (!url)
            continue;
        JsonObject field;
        field["value"] = SourceJson::text(*url, "url");
        field["type"] = "url";
        setUidOrLabel(field, getFieldUid(name, cardType_), name, uidsTaken);
        out.emplace_back(std::move(field));
    }
    return out;
}

void OnePasswordPUX::getItemTags(const Json& tags) {
    std::vector<std::vector<std::string>> paths;
    for (const auto& tag : tags) {
        if (tag.is_null())
            continue;
        const std::string& text = SourceJson::text(tag, "tags");
        // A tag is one folder, whatever it holds: "Work/Mail" is not split.
        if (!folders_.find(text))
            paths.push_back({text});
    }
    FolderTable fresh = GenerateFoldersMap(paths);
    for (const auto& entry : fresh.entries())
        folders_.add(entry.name, entry.uuid, "");
}

JsonArray OnePasswordPUX::getAttachment(const std::string& documentId) const {
    JsonArray out;
    auto qualifies = [&](const std::string& name) {
        return !name.empty() && name.front() != '.' && name.compare(0, documentId.size(), documentId) == 0;
    };
    ExportFiles::walk(std::filesystem::path(fileDir_) / "files", [&](const std::filesystem::path& file) {
        std::string name = file.filename().string();
        if (!qualifies(name))
            return true;
        auto bytes = ExportFiles::read(file);
        if (!bytes)
            return true;
        out.push_back(ExportFiles::attachment(name, *bytes));
        return false;
    });
    return out;
}

std::pair<JsonArray, JsonArray> OnePasswordPUX::getSectionFields(const Json& sections,
                                                                 std::string& label) const {
    JsonArray fields;
    JsonArray attachments;
    int unnamed = 1;
    for (const auto& section : sections) {
        SourceJson::object(section, "sections");
        const Json& sectionFields = SourceJson::listMember(section, "fields");
        const Json* titleValue = SourceJson::member(section, "title");
        if (!titleValue)
            throw ImportFailure("sections: a section without a title");
        const std::string& title = SourceJson::text(*titleValue, "title");
        label = title;
        if (!title.empty() && title != "Related Items" && title != "Publisher") {
            JsonObject marker;
            marker["label"] = title;
            marker["type"] = "section";
            if (auto [found, uid] = getFieldUid(title, cardType_); found)
                marker["uid"] = uid;
            fields.emplace_back(std::move(marker));
        }
        if (title == "Security Questions")
            securityFields(sectionFields, fields, unnamed);
        else
            for (const auto& field : sectionFields)
                sectionField(field, fields, attachments, unnamed);
    }
    return {std::move(fields), std::move(attachments)};
}

void OnePasswordPUX::securityFields(const Json& questions, JsonArray& out, int& unnamed) const {
    for (std::size_t k = 0; k < questions.size(); ++k) {
        const Json& entry = SourceJson::object(questions[k], "Security Questions");
        const std::string& title = SourceJson::textMember(entry, "title");
        const Json& value = SourceJson::objectMember(entry, "value");
        const Json* answer = SourceJson::member(value, "concealed");
        if (k == 0) {
            // The first question and its answer fill the template's own question fields.
            if (!answer)
                continue;
            JsonObject question;
            question["uid"] = 15;
            question["type"] = FieldType(title);
            question["value"] = title;
            JsonObject reply;
            reply["uid"] = 16;
            reply["value"] = SourceJson::copy(*answer);
            out.emplace_back(std::move(question));
            out.emplace_back(std::move(reply));
            continue;
        }
        std::string name = title.empty() ? "Field " + std::to_string(unnamed++) : title;
        if (answer)
            out.push_back(sensitiveRecord(name, SourceJson::copy(*answer)));
    }
}

void OnePasswordPUX::sectionField(const Json& field, JsonArray& out, JsonArray& attachments,
                                  int& unnamed) const {
    if (field.is_null())
        return;
    SourceJson::object(field, "fields");
    const std::string& title = SourceJson::textMember(field, "title");
    const std::string& id = SourceJson::textMember(field, "id");
    const Json& value = SourceJson::objectMember(field, "value");

    std::vector<std::pair<std::string, const Json*>> parts;
    for (const auto& [key, part] : value.items())
        if (!part.is_null())
            parts.emplace_back(key, &part);
    if (parts.empty())
        return;

    // A generated id (26 characters) says nothing about the field; the name of the value part
    // stands in for it then.
    auto typeKey = [&](const std::string& partKey) { return id.size() == 26 ? partKey : id; };

    // The display value of a number whose type or part makes it a date.
    auto dateValue = [&](const std::string& partKey, const std::string& type, const Json& x,
                         JsonValue& shown) -> void {
        bool monthYear = partKey == "monthYear";
        if (!monthYear && !isDateType(type))
            return;
        double n = SourceJson::number(x, title);
        shown = monthYear ? DisplayText::monthYear(n) : DisplayText::calendarDate(n);
    };

    if (parts.size() >= 2) {
        for (const auto& [key, x] : parts) {
            JsonObject record;
            std::string type = FieldType(typeKey(key));
            JsonValue shown = SourceJson::copy(*x);
            dateValue(key, type, *x, shown);
            record["value"] = std::move(shown);
            record["type"] = type;
            if (auto [found, uid] = getFieldUid(key, cardType_); found) {
                record["uid"] = uid;
            } else {
                record["sensitive"] = IsSensitive(type);
                record["label"] = title + ":" + Text::unicodeTitleCase(key);
            }
            out.emplace_back(std::move(record));
        }
        return;
    }

    const std::string& key = parts.front().first;
    const Json& x = *parts.front().second;
    if (key == "file") {
        const std::string& documentId = SourceJson::textMember(SourceJson::object(x, "file"), "documentId");
        if (!documentId.empty())
            for (auto& a : getAttachment(documentId))
                attachments.push_back(std::move(a));
        return;
    }

    auto mapped = [&](const std::string& tk, JsonValue shown, const std::string& labelText) {
        JsonObject record;
        std::string type = FieldType(tk);
        record["value"] = std::move(shown);
        if (auto [found, uid] = getFieldUid(tk, cardType_); found) {
            record["uid"] = uid;
        } else {
            record["type"] = type;
            record["label"] = Text::unicodeTitleCase(labelText);
            record["sensitive"] = IsSensitive(type);
        }
        return record;
    };

    if (x.is_number() || x.is_string()) {
        std::string tk = typeKey(key);
        std::string type = FieldType(tk);
        JsonValue shown = SourceJson::copy(x);
        dateValue(key, type, x, shown);
        JsonObject record = mapped(tk, std::move(shown), title);
        if (x.is_string() && title == "PIN")
            record["sensitive"] = 1;
        out.emplace_back(std::move(record));
        return;
    }

    if (x.is_object()) {
        if (key == "sshKey") {
            sshKeyFields(x, out, unnamed);
            return;
        }
        for (const auto& [j, y] : x.items()) {
            if (y.is_null())
                continue;
            std::string tk = typeKey(j);
            JsonValue shown = SourceJson::copy(y);
            dateValue(key, FieldType(tk), y, shown);
            out.emplace_back(mapped(tk, std::move(shown), j == "email_address" ? title : j));
        }
    }
    // Truth values and lists carry nothing to show.
}

void OnePasswordPUX::sshKeyFields(const Json& sshKey, JsonArray& out, int& unnamed) const {
    // The key itself is what the item is for: keep it, hidden like a password, unless the
    // metadata carries it too (every metadata entry is kept as a hidden field).
    const Json* metadata = SourceJson::member(sshKey, "metadata");
    bool keyInMetadata = metadata && metadata->is_object() && SourceJson::present(*metadata, "privateKey");
    for (const auto& [key, value] : sshKey.items()) {
        if (key == "privateKey") {
            if (!keyInMetadata && value.is_string() && !value.get_ref<const std::string&>().empty())
                out.push_back(sensitiveRecord("Private key", value.get<std::string>()));
            continue;
        }
        if (key != "metadata" || value.is_null())
            continue;
        for (const auto& [name, entry] : SourceJson::object(value, "metadata").items()) {
            if (entry.is_null())
                continue;
            if (name != "keyType") {
                std::string labelText = name.empty() ? "Field " + std::to_string(unnamed++) : name;
                out.push_back(sensitiveRecord(labelText, SourceJson::copy(entry)));
                continue;
            }
            auto algorithm = [&](const std::string& text) {
                JsonObject record;
                record["label"] = "Key algorithm";
                record["value"] = text;
                out.emplace_back(std::move(record));
            };
            if (entry.is_string()) {
                algorithm(entry.get<std::string>());
            } else if (entry.is_object()) {
                for (const auto& [algo, length] : entry.items()) {
                    if (!algo.empty())
                        algorithm(algo);
                    if (length.is_null())
                        continue;
                    std::string text = lengthText(length);
                    if (text.empty())
                        continue;
                    JsonObject record;
                    record["label"] = "Key length";
                    record["value"] = text;
                    record["type"] = "numeric";
                    out.emplace_back(std::move(record));
                }
            }
        }
    }
}

} // namespace Ovelin
