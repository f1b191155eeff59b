/*
 * Keeps a fixed table of DNS-SD requests. Each slot owns its ref and context, plus a socket
 * notifier parented to the notifiers object and an optional deadline. WatchSlot fills a slot and
 * routes socket readiness to the readable callback. RemoveSlot disables the notifier, schedules it
 * for deletion, then deallocates the ref. One timer sweeps slots with a deadline every 250 ms; it
 * starts with the first timed slot and stops at the first sweep that finds none left.
 */
#include "BonjourClientCallbackWindow.h"

#include <QSocketNotifier>

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kExpiryCheck(250);

} // namespace

BonjourClientCallbackWindow::BonjourClientCallbackWindow(std::function<void(DNSServiceRef)> readable)
    : readable(std::move(readable))
    , table(kSlotCount)
{
    expiry.setInterval(kExpiryCheck);
    // The connection uses notifiers as its context, so it ends when that object is destroyed.
    QObject::connect(&expiry, &QTimer::timeout, &notifiers, [this] { RemoveExpired(); });
}

BonjourClientCallbackWindow::~BonjourClientCallbackWindow()
{
    // Every request is released before the members go, so no notifier outlives its ref.
    for (int i = 0; i < kSlotCount; ++i)
        RemoveSlot(i);
}

int BonjourClientCallbackWindow::FindFreeSlot() const
{
    const auto free = std::find_if(table.begin(), table.end(), [](const Slot& s) { return !s.ref; });
    return free == table.end() ? -1 : static_cast<int>(free - table.begin());
}

void BonjourClientCallbackWindow::WatchSlot(int i, DNSServiceRef ref,
                                            std::unique_ptr<BonjourRequestContext> context,
                                            std::optional<std::chrono::milliseconds> timeout)
{
    Slot& slot = table.at(i);
    slot.ref = ref;
    slot.context = std::move(context);
    // Parenting to notifiers also deletes any notifier still waiting on deleteLater when the
    // window goes.
    slot.notifier = new QSocketNotifier(DNSServiceRefSockFD(ref), QSocketNotifier::Read, &notifiers);
    QObject::connect(slot.notifier, &QSocketNotifier::activated, &notifiers,
                     [this, ref] { readable(ref); });
    if (timeout) {
        // For example, a 5000 ms time-out sets the deadline 5 s ahead; the 250 ms sweep frees the
        // slot at most about 250 ms after it passes.
        slot.deadline = Clock::now() + *timeout;
        if (!expiry.isActive())
            expiry.start();
    }
}

void BonjourClientCallbackWindow::RemoveSlot(int i)
{
    if (i < 0 || i >= kSlotCount || !table[i].ref)
        return;
    Slot& slot = table[i];
    // The request may be releasing itself from inside its notifier's signal.
    slot.notifier->setEnabled(false);
    slot.notifier->deleteLater();
    DNSServiceRefDeallocate(slot.ref);
    // Resetting destroys the context and clears the ref, which marks the slot free for
    // FindFreeSlot.
    slot = Slot{};
}

void BonjourClientCallbackWindow::RemoveRef(DNSServiceRef ref)
{
    RemoveSlot(IndexOf(ref));
}

BonjourRequestContext* BonjourClientCallbackWindow::ContextOf(DNSServiceRef ref) const
{
    const int i = IndexOf(ref);
    return i < 0 ? nullptr : table[i].context.get();
}

int BonjourClientCallbackWindow::IndexOf(DNSServiceRef ref) const
{
    // Free slots hold a null ref, so without this check a null ref would match the first free
    // slot.
    if (!ref)
        return -1;
    const auto found = std::find_if(table.begin(), table.end(), [ref](const Slot& s) { return s.ref == ref; });
    return found == table.end() ? -1 : static_cast<int>(found - table.begin());
}

void BonjourClientCallbackWindow::RemoveExpired()
{
    const Clock::time_point now = Clock::now();
    bool timed = false;
    for (int i = 0; i < kSlotCount; ++i) {
        if (!table[i].deadline)
            continue;
        if (now >= *table[i].deadline)
            RemoveSlot(i);
        else
            timed = true;
    }
    // Slots without a deadline never keep the timer running.
    if (!timed)
        expiry.stop();
}
