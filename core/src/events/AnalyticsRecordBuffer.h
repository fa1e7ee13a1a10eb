#pragma once

#include "events/AnalyticsRecord.h"

#include <mutex>
#include <string>
#include <vector>

namespace Ovelin {

class AnalyticsStore;

// Usage events logged while the secure settings are closed wait here, in
// memory, until the store can take them. Every operation holds the lock.
class AnalyticsRecordBuffer {
public:
    explicit AnalyticsRecordBuffer(AnalyticsStore& store);

    // Straight into the store while it is open, else kept in memory (true).
    bool addRecord(const AnalyticsRecord& record);
    std::vector<AnalyticsRecord> allRecords() const;
    std::vector<AnalyticsRecord> pendingRecords() const;
    void clear();
    void markUploaded(const std::vector<std::string>& uuids);
    // Ten or more stored events wait for an upload.
    bool isUploadDue();
    // Moves the kept records into the store once it is open; a record the
    // store refuses stays in memory.
    void moveToStore();

    AnalyticsStore& store() { return m_store; }

private:
    mutable std::mutex m_mutex;
    std::vector<AnalyticsRecord> m_records;
    AnalyticsStore& m_store;
};

} // namespace Ovelin
