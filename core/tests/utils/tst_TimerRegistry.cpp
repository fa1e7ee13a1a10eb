// Proves that timers scheduled through the registry are delivered by a real Qt event loop,
// on the GUI thread, exactly once, and never after they were cancelled.
#include "utils/PlatformUtils.h"
#include "utils/TimerRegistry.h"

#include "core/tests/support/PlatformServicesStub.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Ovelin;

namespace {

// The desktop host's timer service as the program provides it: a single-shot QTimer moved
// to the GUI thread, started there by a queued call, handing its key to the registry.
class QtTimerServices : public Ovelin::testing::PlatformServicesStub {
public:
    void startTimer(const std::string& key, std::int32_t seconds) override {
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setInterval(seconds == 0 ? 100 : seconds * 1000);
        timer->moveToThread(QCoreApplication::instance()->thread());
        QObject::connect(timer, &QTimer::timeout, timer, [timer, key] {
            TimerRegistry::instance().fire(key.c_str());
            timer->deleteLater();
        });
        // Parented once it runs on the GUI thread, so timers still pending at exit are freed.
        QMetaObject::invokeMethod(
            timer,
            [timer] {
                timer->setParent(QCoreApplication::instance());
                timer->start();
            },
            Qt::QueuedConnection);
    }
};

// Collects what the callbacks saw.
struct Calls {
    std::mutex mutex;
    std::vector<std::string> data;
    std::vector<QThread*> threads;

    void record(const std::string& value) {
        std::lock_guard<std::mutex> lock(mutex);
        data.push_back(value);
        threads.push_back(QThread::currentThread());
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(data.size());
    }
};

struct Receiver {
    Calls* calls;
    void onTimer(const std::string& data) { calls->record("member:" + data); }
};

} // namespace

class TimerRegistryTest : public QObject {
    Q_OBJECT

private:
    QtTimerServices services;

private slots:
    void initTestCase() { PlatformUtils::setServices(&services); }
    void cleanupTestCase() { PlatformUtils::setServices(nullptr); }

    void callbacksRunOnTheGuiThreadWithTheirData() {
        Calls calls;
        std::string fromWorker;
        std::thread worker([&] {
            fromWorker = TimerRegistry::instance().schedule([&](const std::string& d) { calls.record(d); }, 0,
                                                            "payload from a worker");
        });
        worker.join();
        QCOMPARE(calls.count(), 0); // never called synchronously
        QTRY_COMPARE_WITH_TIMEOUT(calls.count(), 1, 5000);
        QCOMPARE(calls.data[0], std::string("payload from a worker"));
        QCOMPARE(calls.threads[0], QCoreApplication::instance()->thread());

        // Firing the same key again, an unknown key or no key calls nothing.
        TimerRegistry::instance().fire(fromWorker.c_str());
        TimerRegistry::instance().fire("not-a-key");
        TimerRegistry::instance().fire(nullptr);
        QCOMPARE(calls.count(), 1);
    }

    void cancelledTimersNeverFire() {
        Calls calls;
        TimerRegistry& registry = TimerRegistry::instance();
        const std::string cancelled =
            registry.schedule([&](const std::string& d) { calls.record(d); }, 0, "cancelled");
        registry.cancel(cancelled);
        // Scheduled later with the same interval: once it fired, the cancelled one has expired too.
        registry.schedule([&](const std::string& d) { calls.record(d); }, 0, "kept");
        QTRY_COMPARE_WITH_TIMEOUT(calls.count(), 1, 5000);
        QTest::qWait(300);
        QCOMPARE(calls.data, std::vector<std::string>{"kept"});

        registry.cancel(cancelled);
        registry.cancel("unknown");
        registry.cancel("");
    }

    void sameCallbackAndDataGetTheirOwnKeys() {
        Calls calls;
        auto callback = [&](const std::string& d) { calls.record(d); };
        Receiver receiver{&calls};
        TimerRegistry& registry = TimerRegistry::instance();
        const std::string first = registry.schedule(callback, 0, "same");
        const std::string second = registry.schedule(callback, 0, "same");
        const std::string third = registry.schedule(&Receiver::onTimer, &receiver, 0, "bound");
        QVERIFY(first != second);
        QVERIFY(second != third);
        QTRY_COMPARE_WITH_TIMEOUT(calls.count(), 3, 5000);
        std::sort(calls.data.begin(), calls.data.end());
        QCOMPARE(calls.data, (std::vector<std::string>{"member:bound", "same", "same"}));
    }

    void callbacksMayScheduleAndCancelFromInside() {
        Calls calls;
        TimerRegistry& registry = TimerRegistry::instance();
        std::string pendingKey =
            registry.schedule([&](const std::string& d) { calls.record(d); }, 60, "never");
        registry.schedule(
            [&](const std::string& d) {
                calls.record(d);
                registry.cancel(pendingKey);
                registry.schedule([&](const std::string& next) { calls.record(next); }, 0, "second run");
            },
            0, "first run");
        QTRY_COMPARE_WITH_TIMEOUT(calls.count(), 2, 5000);
        QCOMPARE(calls.data, (std::vector<std::string>{"first run", "second run"}));
    }
};

QTEST_GUILESS_MAIN(TimerRegistryTest)
#include "tst_TimerRegistry.moc"
