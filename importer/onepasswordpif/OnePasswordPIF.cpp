#include "onepasswordpif/OnePasswordPIF.h"

#include "formatframe/DisplayText.h"
#include "formatframe/ExportFiles.h"
#include "formatframe/FormatRun.h"
#include "formatframe/OnePasswordFields.h"
#include "framework/ImportFailure.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputFile.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {

const ImporterRegistrar registrar(
    "OnePasswordPIF", [] { return std::make_unique<OnePasswordPIF>(); }, &OnePasswordPIF::templates);

const std::string kBom = "\xEF\xBB\xBF";

bool isMarker(std::string_view line) {
    return line.substr(0, 3) == "***";
}

bool isFolderType(const Json& record) {
    return Text::contains(SourceJson::textMember(record, "typeName"), "system.folder");
}

std::string textOr(const Json& object, std::string_view key, std::string fallback = {}) {
    const Json* v = SourceJson::member(object, key);
    return v ? SourceJson::text(*v, key) : std::move(fallback);
}

bool isEmptyText(const JsonObject& record) {
    auto it = record.find("value");
    return it != record.end() && it->second.isString() && it->second.asString().empty();
}

// Web-form fields with the day, month and year of a birth date put together into one field
// "Birth Date" (the three parts are dropped later as form controls).
Json withBirthDate(const Json& list) {
    std::string day, month, year;
    for (const auto& element : list) {
        SourceJson::object(element, "fields");
        std::string name = textOr(element, "name");
        std::string* part = name == "birthday_day"     ? &day
                            : name == "birthday_month" ? &month
                            : name == "birthday_year"  ? &year
                                                       : nullptr;
        if (part)
            *part = SourceJson::text(element.contains("value") ? element["value"] : Json(), name);
    }
    std::string date;
    for (const std::string* part : {&day, &month, &year})
        if (!part->empty())
            date += *part + "/";
    while (!date.empty() && date.back() == '/')
        date.pop_back();
    Json out = list;
    if (!date.empty())
        out.push_back(Json{{"name", "Birth Date"}, {"value", date}});
    return out;
}

} // namespace

std::tuple<bool, std::string, std::string> OnePasswordPIF::templateOf(const std::string& typeName) {
    auto it = TemplateMap.find(typeName);
    if (it == TemplateMap.end() || it->second.templateId.empty()) {
        cardType_.clear();
        return {false, "", ""};
    }
    cardType_ = typeName;
    return {true, it->second.templateId, utils::CategoryOf(it->second.templateId)};
}

std::pair<bool, std::string> OnePasswordPIF::fieldUid(const std::string& name,
                                                      const std::string& cardType) const {
    return OnePasswordFields::templateUid(TemplateMap, name, cardType);
}

std::string OnePasswordPIF::Parse(const std::string& path, const std::string&) {
    FormatRun run;
    folderList_.clear();
    folderIndex_.clear();
    tagList_.clear();
    tagIndex_.clear();
    fileDir_ = ExportFiles::folderOf(path);
    return run.run([&] {
        auto file = InputFile::open(path);
        std::string head = file->readUpTo(3);
        if (head.size() < 3)
            throw EndOfFileFailure(head.empty() ? "EOF" : "unexpected EOF");
        file->rewind();
        std::string content = file->readAll();
        if (content.compare(0, kBom.size(), kBom) == 0)
            content.erase(0, kBom.size());

        // Lines end at a line feed (a carriage return before it is dropped); a last line without
        // one counts, nothing after the last line feed does not.
        std::vector<std::string_view> lines;
        std::string_view rest = content;
        while (!rest.empty()) {
            auto lf = rest.find('\n');
            std::string_view line = rest.substr(0, lf);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            lines.push_back(line);
            if (lf == std::string_view::npos)
                break;
            rest.remove_prefix(lf + 1);
        }

        foldersDic(lines);

        std::int64_t number = 1;
        for (auto line : lines) {
            if (isMarker(line))
                continue;
            Json record = SourceJson::parseObject(line);
            if (isFolderType(record))
                continue;
            const Json* trashedValue = SourceJson::rawMember(record, "trashed");
            bool trashed = trashedValue && trashedValue->is_boolean() && trashedValue->get<bool>();
            ItemMeta meta{SourceJson::copyMember(record, "title"), number++};
            run.unit(meta, [&] { return card(record, trashed, run.currentField()); });
        }

        JsonArray folders;
        for (const auto* list : {&folderList_, &tagList_}) {
            for (const auto& f : *list) {
                JsonObject rec;
                rec["title"] = f.title;
                rec["uuid"] = f.uuid;
                rec["parent_uuid"] = f.puuid;
                folders.emplace_back(std::move(rec));
            }
        }
        run.setFolders(std::move(folders));
    });
}

void OnePasswordPIF::foldersDic(const std::vector<std::string_view>& lines) {
    std::vector<const Json*> tags;
    std::vector<Json> records;
    records.reserve(lines.size());
    for (auto line : lines) {
        if (isMarker(line))
            continue;
        Json record;
        try {
            record = SourceJson::parse(line);
        } catch (const ImportFailure&) {
            throw TextFailure("Invalid file format");
        }
        if (!record.is_object())
            throw TextFailure("Invalid file format");
        records.push_back(std::move(record));
    }
    for (const auto& record : records) {
        if (const Json* open = SourceJson::member(record, "openContents"))
            if (const Json* list = SourceJson::member(SourceJson::object(*open, "openContents"), "tags"))
                for (const auto& tag : SourceJson::list(*list, "tags"))
                    tags.push_back(&tag);
        if (!isFolderType(record))
            continue;
        Folder folder{SourceJson::textMember(record, "title"), SourceJson::textMember(record, "uuid"),
                      textOr(record, "folderUuid")};
        if (auto it = folderIndex_.find(folder.uuid); it != folderIndex_.end()) {
            folderList_[it->second] = std::move(folder);
        } else {
            folderIndex_.emplace(folder.uuid, folderList_.size());
            folderList_.push_back(std::move(folder));
        }
    }

    // Tags are flat folders of their own, one per distinct text.
    std::vector<std::vector<std::string>> paths;
    for (const Json* tag : tags)
        paths.push_back({SourceJson::text(*tag, "tags")});
    FolderTable tagFolders = GenerateFoldersMap(paths);
    for (const auto& entry : tagFolders.entries()) {
        tagIndex_.emplace(entry.name, tagList_.size());
        tagList_.push_back(Folder{entry.name, entry.uuid, ""});
    }
}

JsonValue OnePasswordPIF::card(const Json& record, bool trashed, std::string& label) {
    JsonObject item;
    item["title"] = SourceJson::copyMember(record, "title");
    auto [found, templateId, category] = templateOf(SourceJson::textMember(record, "typeName"));
    if (found) {
        item["template_type"] = templateId;
        item["category"] = category;
    }
    const Json& secure = SourceJson::objectMember(record, "secureContents");
    if (const Json* note = SourceJson::member(secure, "notesPlain"))
        item["note"] = SourceJson::text(*note, "notesPlain");
    item["fields"] = fields(secure, label);
    item["attachments"] = getAttachment(SourceJson::textMember(record, "uuid"));

    JsonArray folders;
    if (const Json* folder = SourceJson::member(record, "folderUuid"))
        folders.emplace_back(SourceJson::text(*folder, "folderUuid"));
    item["createdAt"] = SourceJson::copyMember(record, "createdAt");
    item["updated_at"] = SourceJson::copyMember(record, "updatedAt");
    if (const Json* open = SourceJson::member(record, "openContents")) {
        if (const Json* tags = SourceJson::member(*open, "tags"); tags && !tags->empty()) {
            // Tags say more than the one folder: they take its place.
            JsonArray tagFolders;
            for (const auto& tag : *tags) {
                auto it = tagIndex_.find(tag.get<std::string>());
                tagFolders.emplace_back(it == tagIndex_.end() ? std::string() : tagList_[it->second].uuid);
            }
            folders = std::move(tagFolders);
        }
    }
    item["folders"] = std::move(folders);
    if (trashed)
        item["trashed"] = 1;
    return JsonValue(std::move(item));
}

JsonArray OnePasswordPIF::getAttachment(const std::string& uuid) const {
    JsonArray out;
    // The uuid names one folder inside "attachments" and nothing else.
    if (uuid.empty() || uuid == "." || uuid == ".." || uuid.find_first_of("/\\") != std::string::npos)
        return out;
    ExportFiles::walk(std::filesystem::path(fileDir_) / "attachments" / uuid,
                      [&](const std::filesystem::path& file) {
                          std::string name = file.filename().string();
                          if (name.empty() || name.front() == '.')
                              return true;
                          if (auto bytes = ExportFiles::read(file))
                              out.push_back(ExportFiles::attachment(name, *bytes));
                          return true;
                      });
    return out;
}

JsonArray OnePasswordPIF::fields(const Json& secure, std::string& label) const {
    JsonArray history;
    if (const Json* entries = SourceJson::member(secure, "passwordHistory")) {
        for (const auto& entry : SourceJson::list(*entries, "passwordHistory")) {
            history.push_back(OnePasswordFields::historyRecord(entry));
        }
    }

    JsonArray result;
    auto append = [&](JsonArray records) {
        for (auto& r : records)
            result.push_back(std::move(r));
    };
    for (const auto& [name, value] : secure.items()) {
        if (name == "sections") {
            append(parseSection(SourceJson::list(value, "sections"), history, label));
        } else if (name == "fields") {
            append(webFormFields(SourceJson::list(value, "fields"), history, result, label));
        } else if (name == "URLs") {
            append(urlFields(SourceJson::list(value, "URLs"), result, label));
        } else if (name == "password" && !value.is_null()) {
            JsonObject field;
            field["value"] = SourceJson::copy(value);
            field["sensitive"] = 1;
            field["type"] = "password";
            field["label"] = "Password";
            auto templ = TemplateMap.find(cardType_);
            if (!cardType_.empty() && templ != TemplateMap.end()) {
                auto uid = templ->second.fields.find("password");
                if (uid != templ->second.fields.end() && !utils::UidExists(result, uid->second)) {
                    field["uid"] = uid->second;
                    field["label"] = "password";
                }
            }
            field["history"] = std::move(history);
            history = JsonArray{};
            result.emplace_back(std::move(field));
        } else if (name == "unknown_details") {
            const Json& details = SourceJson::object(value, "unknown_details");
            if (const Json* sections = SourceJson::member(details, "sections"))
                append(parseSection(SourceJson::list(*sections, "sections"), history, label));
        }
    }
    return result;
}

JsonArray OnePasswordPIF::webFormFields(const Json& list, JsonArray& history, const JsonArray& result,
                                        std::string& label) const {
    JsonArray out;
    int generated = 0;
    // A uid already given in this list or earlier in the item is not given again.
    auto uidTaken = [&](const std::string& uid) {
        return utils::UidExists(result, uid) || utils::UidExists(out, uid);
    };
    for (const auto& element : withBirthDate(list)) {
        JsonObject field;
        std::string name;
        if (std::string designation = textOr(element, "designation"); !designation.empty()) {
            name = designation;
            label = name;
            if (designation == "password") {
                field["sensitive"] = 1;
                field["history"] = history;
            } else {
                field["sensitive"] = 0;
            }
        } else if (std::string fieldName = textOr(element, "name"); !fieldName.empty()) {
            if (OnePasswordFields::isNonDataControl(fieldName, element, "type"))
                continue;
            name = fieldName;
            label = name;
        } else if (Text::toLower(textOr(element, "type")) == "e") {
            name = "E-mail";
            label = name;
        }

        std::string value = textOr(element, "value");
        if (value.empty() || value == "-1")
            continue;
        field["value"] = value;

        if (name.empty()) {
            std::string generatedName = "Field" + std::to_string(generated);
            if (OnePasswordFields::isNonDataControl(generatedName, element, "type"))
                continue;
            ++generated;
            name = generatedName;
        }

        if (const Json* type = SourceJson::member(element, "type")) {
            if (Text::toLower(SourceJson::text(*type, "type")) == "p") {
                field["sensitive"] = 1;
                field["history"] = std::move(history);
                history = JsonArray{};
            } else {
                field["sensitive"] = 0;
            }
        }
        if (auto [found, uid] = fieldUid(name, cardType_); found && !uidTaken(uid))
            field["uid"] = uid;
        field["label"] = Text::titleCase(name);
        out.emplace_back(std::move(field));
    }
    return out;
}

JsonArray OnePasswordPIF::urlFields(const Json& list, const JsonArray& result, std::string& label) const {
    JsonArray out;
    for (std::size_t position = 0; position < list.size(); ++position) {
        const Json& element = list[position];
        if (element.is_null())
            continue;
        SourceJson::object(element, "URLs");
        std::string name = textOr(element, "label");
        if (name.empty())
            name = "website";
        label = name;
        const Json* url = SourceJson::member(element, "url");
        if (!url)
            continue;
        JsonObject field;
        field["value"] = SourceJson::text(*url, "url");
        field["sensitive"] = 0;
        field["type"] = "url";
        // Only the first address is the login's own; the others are alternatives.
        auto [found, uid] = position == 0 ? fieldUid(name, cardType_) : std::pair<bool, std::string>{};
        if (found && !utils::UidExists(result, uid))
            field["uid"] = uid;
        else
            field["label"] = Text::titleCase(name);
        out.emplace_back(std::move(field));
    }
    return out;
}

JsonArray OnePasswordPIF::parseSection(const Json& sections, JsonArray history, std::string& label) const {
    JsonArray out;
    for (const auto& section : sections) {
        SourceJson::object(section, "sections");
        const Json* fieldList = SourceJson::member(section, "fields");
        if (!fieldList)
            continue;
        const Json* titleValue = SourceJson::rawMember(section, "title");
        if (!titleValue)
            throw ImportFailure("title: missing");
        const std::string& title = SourceJson::text(*titleValue, "title");
        label = title;
        if (!title.empty()) {
            JsonObject header;
            header["sensitive"] = 0;
            header["type"] = "section";
            header["label"] = title;
            out.emplace_back(std::move(header));
        }
        for (const auto& element : SourceJson::list(*fieldList, "fields")) {
            if (element.is_null())
                continue;
            SourceJson::object(element, "fields");
            const Json* t = SourceJson::rawMember(element, "t");
            if (!t)
                throw ImportFailure("t: missing");
            const std::string& caption = SourceJson::text(*t, "t");
            if (caption.empty())
                continue;
            label = caption;
            const Json* k = SourceJson::rawMember(element, "k");
            if (!k)
                throw ImportFailure("k: missing");
            const std::string& kind = SourceJson::text(*k, "k");
            const Json* v = SourceJson::member(element, "v");

            JsonObject field;
            field["sensitive"] = 0;
            std::string fieldLabel = caption;
            if (kind == "reference") {
                continue;
            } else if (kind == "monthYear") {
                if (!v || !v->is_number())
                    continue;
                field["value"] = DisplayText::monthYear(v->get<double>());
            } else if (kind == "date") {
                if (!v || !v->is_number())
                    continue;
                field["value"] = DisplayText::calendarDate(v->get<double>());
            } else if (kind == "address") {
                if (v) {
                    for (const auto& [part, partValue] : SourceJson::object(*v, "v").items()) {
                        JsonObject partField;
                        partField["sensitive"] = 0;
                        partField["label"] = Text::titleCase(part);
                        partField["value"] = SourceJson::copy(partValue);
                        partField["type"] = FieldType(part);
                        if (auto [found, uid] = fieldUid(part, cardType_); found) {
                            partField["uid"] = uid;
                            partField["label"] = "";
                        }
                        out.emplace_back(std::move(partField));
                    }
                }
                field["value"] = "";
            } else if (kind == "concealed") {
                field["sensitive"] = 1;
                field["history"] = history;
                if (v)
                    field["value"] = SourceJson::copy(*v);
                if (!(v && v->is_string() && v->get_ref<const std::string&>().empty()))
                    history = JsonArray{};
                if (caption == "credentials")
                    field["type"] = "password";
            } else {
                if (!v)
                    continue;
                field["value"] = SourceJson::copy(*v);
            }

            if (const Json* n = SourceJson::member(element, "n")) {
                if (auto [found, uid] = fieldUid(SourceJson::text(*n, "n"), cardType_); found) {
                    field["uid"] = uid;
                    fieldLabel.clear();
                } else {
                    field["type"] = FieldType(kind);
                }
            }
            field["label"] = Text::titleCase(fieldLabel);
            if (!isEmptyText(field))
                out.emplace_back(std::move(field));
        }
    }
    return out;
}

} // namespace Ovelin
