#include "ProgramEnd.h"

#include "MessageService.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Asides {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t next = 1;
    // The file of each work under way.
    std::map<std::uint64_t, std::string> running;
    // Work the end did not wait for any longer: its answer is dropped.
    std::set<std::uint64_t> left;
    std::deque<std::function<void()>> answers;
    // Answers are posted to the application only while it is there.
    bool applicationGone = false;
};

// Never freed: a thread left to a disk may still come back to it at exit.
Asides& TheAsides()
{
    static auto* asides = new Asides;
    return *asides;
}

void ApplicationGone()
{
    Asides& asides = TheAsides();
    std::lock_guard<std::mutex> lock(asides.mutex);
    asides.applicationGone = true;
}

void RunAnswers()
{
    Asides& asides = TheAsides();
    for (;;) {
        std::function<void()> answer;
        {
            std::lock_guard<std::mutex> lock(asides.mutex);
            if (asides.answers.empty())
                return;
            answer = std::move(asides.answers.front());
            asides.answers.pop_front();
        }
        answer();
    }
}

// Waits for the work aside until deadline, running its answers; the files
// of the work still under way then.
std::vector<std::string> WaitForAsides(Clock::time_point deadline)
{
    Asides& asides = TheAsides();
    for (;;) {
        RunAnswers();
        std::unique_lock<std::mutex> lock(asides.mutex);
        if (asides.running.empty() && asides.answers.empty())
            return {};
        if (!asides.changed.wait_until(lock, deadline, [&asides] { return !asides.answers.empty(); })) {
            std::vector<std::string> late;
            for (const auto& [id, path] : asides.running) {
                late.push_back(path);
                asides.left.insert(id);
            }
            asides.running.clear();
            return late;
        }
    }
}

} // namespace

void ProgramEnd::RunAside(const std::string& path, std::function<std::function<void()>()> work)
{
    Asides& asides = TheAsides();
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(asides.mutex);
        static const bool watched = (qAddPostRoutine(ApplicationGone), true);
        (void)watched;
        id = asides.next++;
        asides.running[id] = path;
    }
    std::thread([&asides, id, work = std::move(work)] {
        std::function<void()> answer = work();
        std::lock_guard<std::mutex> lock(asides.mutex);
        if (asides.left.erase(id))
            return;
        asides.running.erase(id);
        asides.answers.push_back(std::move(answer));
        asides.changed.notify_all();
        if (!asides.applicationGone && QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), RunAnswers, Qt::QueuedConnection);
    }).detach();
}

void ProgramEnd::Finish(std::chrono::milliseconds bound)
{
    const Clock::time_point deadline = LogWriter::EndDeadline(bound, Clock::now());
    MessageService::KeepBoxes();
    const std::vector<std::string> late = WaitForAsides(deadline);
    LogWriter::EndAll(deadline, bound);
    // The failures the logs' workers and the windows handed over.
    if (QCoreApplication* application = QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(application, QEvent::MetaCall);
    for (const std::string& path : late)
        MessageService::Show("Could not save " + path + ": " + LogWriter::NotInTime(bound) + ".", "Error",
                             MsgButtons::Ok, MsgIcon::Error);
    MessageService::ShowKept();
}
