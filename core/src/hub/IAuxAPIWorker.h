#pragma once

namespace Ovelin {

class AuxAuthHandler;

// Base of the hub REST workers: each sends through the hub's sign-in handler,
// which the hub services own and hand over at set-up.
class IAuxAPIWorker {
public:
    explicit IAuxAPIWorker(AuxAuthHandler* handler = nullptr) : authHandler(handler) {}
    virtual ~IAuxAPIWorker() = default;

protected:
    AuxAuthHandler* authHandler;
};

} // namespace Ovelin
