// One running instance per user. The first instance holds a lock file and listens on a local
// socket; a second start finds the lock, asks the first to come forward ("raise") over the
// socket and ends. Both live in $XDG_RUNTIME_DIR, else in a private (0700) folder under the
// settings folder. Only a "raise" from a process of the same user is acted on; anything else
// (other text, partial or oversized messages, other users) is dropped without blocking the
// user-interface thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ui {

class InstanceSocket {
public:
    // `lockName` names the lock (the program's mutex id), `socketName` the socket file.
    InstanceSocket(std::string lockName, std::string socketName);
    ~InstanceSocket();
    InstanceSocket(const InstanceSocket&) = delete;
    InstanceSocket& operator=(const InstanceSocket&) = delete;

    // True when this is the first instance: it then listens and runs `onRaise` on the
    // user-interface thread for every accepted request. False for a second instance, after
    // it has sent its request (or found no one to send it to).
    bool Claim(std::function<void()> onRaise);
    // The folder of the lock and the socket.
    static std::string RuntimeFolder();
    std::string SocketPath() const;
    // For tests: handle one message as the listener would (true when it was a raise).
    static bool IsRaiseRequest(const char* bytes, long size);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// Sends "raise" to the socket; false when nobody listens.
bool SendRaiseRequest(const std::string& socketPath);

} // namespace ui
