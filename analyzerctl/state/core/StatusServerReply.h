#pragma once

#include <string>
#include <vector>

// One key and value of a status server's reply.
struct StatusItem {
    std::string key;
    std::string value;
};

// The reply's items: the text up to its first NUL split at every backquote,
// each item at its first "|" (an item without one is its own key and value).
// An empty reply, or one ending with a backquote, yields an empty last item.
std::vector<StatusItem> SplitStatusReply(const std::string& text);

// What the status panel reads of a reply to "status".
struct StatusReplyJudgement {
    int keyCount = 0;   // counted keys; a complete reply has at least 22
    bool processing = false;
    bool ok = false;
    bool hasSonicConnectionState = false;
    std::string sonicConnectionState;
    bool hasReceivingSonicData = false;
    std::string receivingSonicData;
    bool hasMacAddress = false;
    std::string macAddress;
};
// dsOutputSet: the analyzer is a KV-4420DS, whose raw storage counts too.
StatusReplyJudgement JudgeStatusReply(const std::vector<StatusItem>& items, bool dsOutputSet);

// The status line for a judged reply; failureCount counts incomplete replies
// in a row and is updated.
std::string StatusLineText(const StatusReplyJudgement& judgement, int& failureCount);

// The cloud switch's answer: the whole reply split at its first "|"; it is
// answered when the text before is "cloud_enabled", and enabled when the text
// after contains "true".
struct CloudEnableAnswer {
    bool answered = false;
    bool enabled = false;
};
CloudEnableAnswer ReadCloudEnableReply(const std::string& reply);

extern const char* const StatusLineOk;
extern const char* const StatusLineIssue;
extern const char* const StatusLineProcessing;
extern const char* const StatusLineAssessing;
extern const char* const StatusLineNoServer;
