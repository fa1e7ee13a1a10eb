#include "dropbox/DropBox.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <re2/re2.h>

#include "framework/ImportFailure.h"
#include "framework/ImportFrame.h"
#include "framework/ImporterRegistry.h"
#include "framework/InputFile.h"
#include "framework/Text.h"
#include "framework/ValueHelpers.h"

namespace Ovelin {

namespace {
const ImporterRegistrar registrar(
    "Dropbox", [] { return std::make_unique<DropBox>(); }, &DropBox::templates);

struct Cell {
    std::string name;
    std::string value;
};
} // namespace

TemplateTable DropBox::templates() {
    return {
        {"account",
         {"login.default",
          {{"login", "10"}, {"password", "11"}, {"email", "12"}, {"website", "13"}, {"otpSecret", "102"}},
          {}}},
        {"card",
         {"creditcard.default",
          {{"cardholderName", "0"},
           {"cardNumber", "1"},
           {"cardSecurityCode", "2"},
           {"cardExpirationDate", "4"}},
          {}}},
        {"misc", {"misc.default", {}, {}}},
    };
}

std::vector<CsvRecord> DropBox::decodingCsv(const std::string& path) {
    std::string data = InputFile::open(path)->readAll();
    if (data.empty())
        throw TextFailure("file is empty");
    std::vector<CsvRecord> records;
    CsvRecord record;
    std::string field;
    bool inQuotes = false;
    for (std::size_t i = 0; i < data.size(); ++i) {
        char c = data[i];
        switch (c) {
        case '\n':
            if (inQuotes) {
                field += c;
            } else {
                record.push_back(std::move(field));
                field.clear();
                records.push_back(std::move(record));
                record.clear();
            }
            break;
        case '\r':
            break;
        case '"':
            if (!inQuotes) {
                inQuotes = true;
            } else if (i + 1 < data.size() && data[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                inQuotes = false;
            }
            break;
        case ',':
            if (inQuotes) {
                field += c;
            } else {
                record.push_back(std::move(field));
                field.clear();
            }
            break;
        default:
            field += c;
        }
    }
    if (!field.empty() || !record.empty()) {
        record.push_back(std::move(field));
        records.push_back(std::move(record));
    }
    if (records.empty())
        throw TextFailure("file is empty");
    return records;
}

std::string DropBox::plainCardNumber(const std::string& cell) {
    if (cell.find_first_of("eE") == std::string::npos)
        return cell;
    static const RE2 decimal(R"([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)");
    if (!RE2::FullMatch(cell, decimal))
        return cell;
    // long double carries a 64-bit mantissa; printing with no fraction rounds half to even.
    long double v = std::strtold(cell.c_str(), nullptr);
    if (!std::isfinite(v))
        return cell;
    char buf[8192];
    int n = std::snprintf(buf, sizeof buf, "%.0Lf", v);
    if (n <= 0 || n >= static_cast<int>(sizeof buf))
        return cell;
    std::string out(buf, static_cast<std::size_t>(n));
    if (out == "-0")
        out = "0";
    return out;
}

std::string DropBox::Parse(const std::string& path, const std::string&) {
    ImportFrame frame(ImportFrame::Logs::Without);
    return frame.run([&] {
        auto records = decodingCsv(path);
        const CsvRecord& header = records[0];
        for (std::size_t r = 1; r < records.size(); ++r) {
            const CsvRecord& rec = records[r];
            // Columns in header order; a repeated name keeps its first place and its last cell.
            std::vector<Cell> cells;
            for (std::size_t i = 0; i < header.size() && i < rec.size(); ++i) {
                std::string value(Text::trimSpace(rec[i]));
                bool replaced = false;
                for (auto& c : cells)
                    if (c.name == header[i]) {
                        c.value = value;
                        replaced = true;
                    }
                if (!replaced)
                    cells.push_back({header[i], std::move(value)});
            }
            auto find = [&](std::string_view name) -> const std::string* {
                for (const auto& c : cells)
                    if (c.name == name)
                        return &c.value;
                return nullptr;
            };
            auto filled = [&](std::string_view name) {
                const std::string* v = find(name);
                return v && !v->empty();
            };
            if (!filled("type"))
                continue;
            const std::string& kind = *find("type");
            if (kind == "account" && !filled("title") && !filled("login"))
                continue;
            if (kind == "card" && !filled("cardName") && !filled("cardNumber"))
                continue;

            auto rec_it = TemplateMap.find(kind);
            const TemplateRecord* kindRecord = rec_it == TemplateMap.end() ? nullptr : &rec_it->second;
            const TemplateRecord& templ = kindRecord ? *kindRecord : TemplateMap.at("misc");

            JsonArray fields;
            for (const auto& c : cells) {
                if (c.name == "title" || c.name == "notes" || c.name == "type" || c.name == "cardName" ||
                    c.value.empty())
                    continue;
                std::string name = (c.name == "login" && Text::contains(c.value, "@")) ? "email" : c.name;
                JsonObject field;
                utils::ApplyUidRule(field, fields, kindRecord, name, name);
                if (c.name == "cardSecurityCode")
                    field["type"] = "ccCvc";
                else if (c.name == "cardExpirationDate")
                    field["type"] = "ccExpiry";
                else
                    field["type"] = FieldType(name);
                field["value"] = c.name == "cardNumber" ? plainCardNumber(c.value) : c.value;
                fields.emplace_back(std::move(field));
            }

            JsonObject item;
            item["template_type"] = templ.templateId;
            item["category"] = utils::CategoryOf(templ.templateId);
            const std::string* title = find("title");
            if ((!title || title->empty()) && templ.templateId == "creditcard.default")
                title = find("cardName");
            item["title"] = title ? JsonValue(*title) : JsonValue();
            const std::string* note = find("notes");
            item["note"] = note ? JsonValue(*note) : JsonValue();
            item["fields"] = fields.empty() ? JsonValue() : JsonValue(std::move(fields));
            frame.addItem(JsonValue(std::move(item)));
        }
    });
}

} // namespace Ovelin
