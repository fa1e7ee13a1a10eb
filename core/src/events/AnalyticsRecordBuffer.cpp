#include "events/AnalyticsRecordBuffer.h"

#include "events/AnalyticsStore.h"
#include "security/SecureSettings.h"

#include <algorithm>

namespace Ovelin {

AnalyticsRecordBuffer::AnalyticsRecordBuffer(AnalyticsStore& store) : m_store(store) {}

bool AnalyticsRecordBuffer::addRecord(const AnalyticsRecord& record) {
    if (SecureSettings::instance().isOpen())
        return m_store.saveRecord(record);
    std::lock_guard lock(m_mutex);
    m_records.push_back(record);
    return true;
}

std::vector<AnalyticsRecord> AnalyticsRecordBuffer::allRecords() const {
    std::lock_guard lock(m_mutex);
    return m_records;
}

std::vector<AnalyticsRecord> AnalyticsRecordBuffer::pendingRecords() const {
    std::lock_guard lock(m_mutex);
    std::vector<AnalyticsRecord> pending;
    std::copy_if(m_records.begin(), m_records.end(), std::back_inserter(pending),
                 [](const AnalyticsRecord& r) { return !r.uploaded; });
    return pending;
}

void AnalyticsRecordBuffer::clear() {
    std::lock_guard lock(m_mutex);
    m_records.clear();
}

void AnalyticsRecordBuffer::markUploaded(const std::vector<std::string>& uuids) {
    std::lock_guard lock(m_mutex);
    for (AnalyticsRecord& record : m_records)
        if (std::find(uuids.begin(), uuids.end(), record.uuid) != uuids.end())
            record.uploaded = true;
}

bool AnalyticsRecordBuffer::isUploadDue() {
    return m_store.getEventsToUploadCount() >= 10;
}

void AnalyticsRecordBuffer::moveToStore() {
    if (!SecureSettings::instance().isOpen())
        return;
    std::lock_guard lock(m_mutex);
    std::vector<AnalyticsRecord> kept;
    for (const AnalyticsRecord& record : m_records)
        if (!m_store.saveRecord(record))
            kept.push_back(record);
    m_records.swap(kept);
}

} // namespace Ovelin
