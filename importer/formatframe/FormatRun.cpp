#include "formatframe/FormatRun.h"

#include <exception>
#include <utility>

namespace Ovelin {

FormatRun::FormatRun(ItemsOnFailure onFailure, ImportFrame::Logs logs)
    : frame_(logs), onFailure_(onFailure), logs_(logs) {}

void FormatRun::setOutput(std::ostream& out) {
    frame_.setOutput(out);
}

std::string FormatRun::run(const std::function<void()>& body) {
    held_.clear();
    return frame_.run([&] {
        body();
        // The whole export has been read: the held items belong to a finished document now.
        for (auto& item : held_)
            frame_.addItem(item);
        held_.clear();
    });
}

void FormatRun::append(JsonValue item) {
    if (onFailure_ == ItemsOnFailure::None)
        held_.push_back(std::move(item));
    else
        frame_.addItem(item);
}

void FormatRun::addItem(JsonValue item) {
    append(std::move(item));
}

void FormatRun::unit(const ItemMeta& meta, const std::function<JsonValue()>& convert) {
    unitWithMeta(meta, [&](ItemMeta&) {
        JsonArray items;
        items.push_back(convert());
        return items;
    });
}

void FormatRun::unitOfMany(const ItemMeta& meta, const std::function<JsonArray()>& convert) {
    unitWithMeta(meta, [&](ItemMeta&) { return convert(); });
}

void FormatRun::unitWithMeta(ItemMeta meta, const std::function<JsonArray(ItemMeta&)>& convert) {
    currentField().clear();
    if (logs_ == ImportFrame::Logs::Without) {
        // No per-item recovery: a failure ends the run.
        for (auto& item : convert(meta))
            append(std::move(item));
        return;
    }
    JsonArray items;
    try {
        items = convert(meta);
    } catch (const std::exception&) {
        frame_.addFailedEntry(meta, currentField());
        return;
    }
    for (auto& item : items)
        append(std::move(item));
    frame_.addSuccessEntry(meta);
}

} // namespace Ovelin
