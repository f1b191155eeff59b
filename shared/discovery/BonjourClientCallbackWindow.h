#pragma once

#include <dns_sd.h>

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "BonjourRequestContext.h"

class QSocketNotifier;

// The table of open DNS-SD requests of one client: 100 slots, each holding one
// request with its context, its socket watched on the constructing thread.
// A readable socket hands its request to the callback. A slot given a time-out
// is freed when the time-out passes, so requests that never get an answer do
// not use up the table.
class BonjourClientCallbackWindow {
public:
    static constexpr int kSlotCount = 100;

    explicit BonjourClientCallbackWindow(std::function<void(DNSServiceRef)> readable);
    ~BonjourClientCallbackWindow();
    BonjourClientCallbackWindow(const BonjourClientCallbackWindow&) = delete;
    BonjourClientCallbackWindow& operator=(const BonjourClientCallbackWindow&) = delete;

    // Index of the first free slot, or -1 when all are in use.
    int FindFreeSlot() const;
    // Puts an open request into free slot i and watches its socket.
    void WatchSlot(int i, DNSServiceRef ref, std::unique_ptr<BonjourRequestContext> context,
                   std::optional<std::chrono::milliseconds> timeout);
    // Releases the request of slot i, if any, with its context.
    void RemoveSlot(int i);
    // Releases the slot that holds ref; nothing when none does.
    void RemoveRef(DNSServiceRef ref);
    // The context of the request ref, or null when no slot holds it.
    BonjourRequestContext* ContextOf(DNSServiceRef ref) const;

private:
    using Clock = std::chrono::steady_clock;

    struct Slot {
        DNSServiceRef ref = nullptr;
        std::unique_ptr<BonjourRequestContext> context;
        QSocketNotifier* notifier = nullptr;
        std::optional<Clock::time_point> deadline;
    };

    int IndexOf(DNSServiceRef ref) const;
    void RemoveExpired();

    std::function<void(DNSServiceRef)> readable;
    // Parent of the socket notifiers; destroyed after the slots are released.
    QObject notifiers;
    QTimer expiry;
    std::vector<Slot> table;
};
