// Work on outside data that a library may not survive, done in a short-lived child process:
// the child is a fork of the caller (it sees the caller's memory as it was), runs under a
// memory and a time limit, and hands its answer over in a memory file the caller reads
// afterwards. A crash, an abort or a limit ends only the child.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <shared_mutex>

namespace graviel::child {

struct Limits {
    // What the child may allocate beyond the memory it starts with, apart from its answer.
    std::uint64_t memoryBytes = std::uint64_t(256) << 20;
    // The largest answer the child may make (counted apart from memoryBytes).
    std::uint64_t answerBytes = std::uint64_t(64) << 20;
    // Wall-clock time before the child is killed (its CPU time is held to the same).
    unsigned seconds = 30;
};

class Answer;
class Reply;
bool Run(const Limits& limits, const std::function<void(Answer&)>& body, Reply& reply, std::shared_mutex* forkGuard);

// The child's side: the room it writes its answer into.
class Answer {
public:
    // Room for `bytes` bytes, zeroed, in place of any room made before; null when the size
    // is above the limit or cannot be had. Its pages come as they are written, or all at once
    // with `populate` (far cheaper than a fault each) when the caller knows they will all be.
    void* Make(std::size_t bytes, bool populate = false);
    // The room made last (null when none).
    void* Room() const { return map_; }

private:
    friend bool Run(const Limits&, const std::function<void(Answer&)>&, Reply&, std::shared_mutex*);
    // Writes the room into the answer file for the caller; false when it cannot.
    bool Hand() const;
    int fd_ = -1;
    void* map_ = nullptr;
    std::size_t size_ = 0;
    std::uint64_t limit_ = 0;
    std::uint64_t baseLimit_ = 0;
};

// The caller's side: what the child wrote, in writable memory of the caller's until this goes.
class Reply {
public:
    Reply() = default;
    ~Reply();
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(map_); }
    std::size_t size() const { return size_; }
    // Hands the mapping over to the caller, who unmaps it with Unmap(pointer, size()).
    void* Release();

private:
    friend bool Run(const Limits&, const std::function<void(Answer&)>&, Reply&, std::shared_mutex*);
    void* map_ = nullptr;
    std::size_t size_ = 0;
};

// Unmaps what Reply::Release handed over.
void Unmap(void* mapping, std::size_t size);

// Runs `body` in a child process. True when the child ran `body` to its end and exited; the
// reply then holds the room the child made (empty when it made none). False when the child
// could not be started, crashed, aborted, ran past a limit or was killed. `forkGuard`, when
// set, is held exclusively while the process forks, so that no other thread is inside the
// code it guards (holding that code's own locks) at that moment; the child never touches it.
bool Run(const Limits& limits, const std::function<void(Answer&)>& body, Reply& reply, std::shared_mutex* forkGuard);

} // namespace graviel::child
