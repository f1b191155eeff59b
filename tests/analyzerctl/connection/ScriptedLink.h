#pragma once

#include "DataExchange.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A link whose thread only waits to be stopped: the test plays the
// instrument's lines with Receive and reads what was written with Sent.
class ScriptedLink : public DataExchange {
public:
    explicit ScriptedLink(QObject* window, bool opens = true) : DataExchange(window, 0), opens(opens) {}
    ~ScriptedLink() override
    {
        Stop();
        Abandon();
    }

    bool Open() override { return opens; }
    void Stop() override
    {
        std::lock_guard<std::mutex> hold(lock);
        RequestStop();
        wake.notify_all();
    }
    bool Send(const std::string& line) override
    {
        std::lock_guard<std::mutex> hold(lock);
        lastCommand = line;
        const auto answer = answers.find(line);
        if (answer != answers.end()) {
            DeliverLine(answer->second);
            return true;
        }
        sent.push_back(line);
        return true;
    }
    // The instrument answers line by itself with reply; such lines are not
    // listed in Sent.
    void AnswerBySelf(const std::string& line, const std::string& reply)
    {
        std::lock_guard<std::mutex> hold(lock);
        answers[line] = reply;
    }
    void StopAnsweringBySelf()
    {
        std::lock_guard<std::mutex> hold(lock);
        answers.clear();
    }
    bool Resend() override { return Send(lastCommand); }

    // One line from the instrument, as the link thread would deliver it.
    void Receive(const std::string& line) { DeliverLine(line); }
    // Ends the thread as a receive time-out does.
    void EndTimedOut()
    {
        SetTimedOut();
        Stop();
    }
    bool IsKeepingWaiting() const { return KeepWaiting(); }
    std::vector<std::string> Sent() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return sent;
    }

protected:
    void Execute() override
    {
        {
            std::unique_lock<std::mutex> hold(lock);
            wake.wait(hold, [this] { return StopRequested(); });
        }
        WaitUntilDrained();
    }

private:
    bool opens;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::vector<std::string> sent;
    std::map<std::string, std::string> answers;
};
