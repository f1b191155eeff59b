#pragma once

class xnode;

// Watches one node: told when the node's value is set or when an applied
// text closes the node, depending on the list it was added to.
class nodelistener {
public:
    virtual ~nodelistener() = default;

    virtual void NodeChanged(xnode* node) = 0;

    // A muted listener ignores notifications until it is unmuted.
    void SetMuted(bool mute) { muted = mute; }
    bool IsMuted() const { return muted; }

protected:
    bool muted = false;
};
