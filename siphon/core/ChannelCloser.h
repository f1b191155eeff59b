#pragma once

#include <libssh/libssh.h>

#include <memory>

namespace siphon {

// Closes and frees an SSH channel.
struct ChannelCloser {
    void operator()(ssh_channel channel) const
    {
        // Closing a channel the server refused would close another one of its numbers.
        if (ssh_channel_is_open(channel))
            ssh_channel_close(channel);
        ssh_channel_free(channel);
    }
};

using Channel = std::unique_ptr<ssh_channel_struct, ChannelCloser>;

} // namespace siphon
