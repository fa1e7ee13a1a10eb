// Observers of a sync worker's rounds.
#include "sync/SyncObservable.h"

#include <gtest/gtest.h>

using namespace Ovelin;

namespace {

class CountingObserver : public SyncObserver {
public:
    explicit CountingObserver(Observable* owner = nullptr) : owner(owner) {}
    void onSyncDone(const nlohmann::json&, const std::string& vaultUuid, const std::string& teamId) override {
        ++calls;
        if (owner)
            owner->removeObserver(vaultUuid, teamId); // unregisters from inside its own callback
    }
    int calls = 0;
    Observable* owner;
};

} // namespace

TEST(SyncObservableTest, OnlyTheObserverOfTheKeyIsToldAndALaterOneReplacesIt) {
    Observable observable;
    CountingObserver first, second, other;
    observable.addObserver(&first, "primary", "local");
    observable.addObserver(&other, "primary", "acme");
    observable.addObserver(&second, "primary", "local");
    observable.notifyObservers(nlohmann::json::object(), "primary", "local");
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(other.calls, 0);
}

TEST(SyncObservableTest, RemovalInsideTheCallbackTakesEffectAfterThatNotification) {
    Observable observable;
    CountingObserver leaving(&observable);
    observable.addObserver(&leaving, "primary", "local");
    observable.notifyObservers(nlohmann::json::object(), "primary", "local");
    observable.notifyObservers(nlohmann::json::object(), "primary", "local");
    EXPECT_EQ(leaving.calls, 1);
}
