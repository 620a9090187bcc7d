#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/sys/libutils/Atomic.h"
#include "core/sys/libutils/ErrorCodeException.h"
#include "core/sys/libutils/Flag.h"
#include "core/sys/libutils/SecurableObject.h"
#include "core/sys/libutils/Waitable.h"

namespace qx::sys {

// Decides whether an incoming element can be merged into one already queued.
template <typename T>
class Squasher
{
public:
    virtual ~Squasher() = default;
    // True when incoming was merged into queued (and so is not queued itself).
    virtual bool squash(const T& incoming, T& queued) = 0;
};

// Queues every element.
template <typename T>
class NullSquasher : public Squasher<T>
{
public:
    bool squash(const T& /*incoming*/, T& /*queued*/) override { return false; }
};

// A bounded FIFO of N elements in N + 1 slots that takes no lock: one producer thread
// (add) and one consumer thread (getFirst, remove) may use it at the same time. The slot
// is written before the write index is published and reset before the read index is
// published. T must be default-constructible and copy-assignable.
//
// Its four events are edges: each is raised when the FIFO crosses into its state and is
// consumed by one successful wait; nothing else lowers them. A producer that waits for
// room must therefore test isFull again after every wait.
template <typename T, std::uint64_t N, typename S = NullSquasher<T>>
class FifoBase
{
    static_assert(N > 0 && N < 0xFFFFFFFFull, "the indices are 32-bit and need at least one element");

public:
    FifoBase() = default;
    FifoBase(const FifoBase&) = delete;
    FifoBase& operator=(const FifoBase&) = delete;

    // Queues a copy at the end, unless the squasher merges it into the newest queued
    // element. Throws InternalError when full. A merging squasher writes into a queued
    // element that the consumer may be reading (when it is the only one): such a squasher
    // suits only a FIFO whose producer and consumer do not run at the same time.
    void add(const T& element)
    {
        const std::uint32_t write = writeIndex_.load();
        const std::uint32_t read = readIndex_.load();
        if (next(write) == read) {
            throw InternalError("Attempt to add to an already full fifo in Fifo::Add()", 0);
        }
        if (write != read && squasher_.squash(element, slots_[previous(write)])) {
            return;
        }
        slots_[write] = element;
        MemoryBarrier();
        writeIndex_.store(next(write));
        MemoryBarrier();

        const std::uint32_t readNow = readIndex_.load();
        if (count(next(write), readNow) == 1) {
            notEmptyEvent_.raise();
        }
        if (next(next(write)) == readNow) {
            fullEvent_.raise();
        }
    }

    // The oldest element; it stays queued. Throws InternalError when empty.
    [[nodiscard]] T& getFirst()
    {
        const std::uint32_t read = readIndex_.load();
        if (read == writeIndex_.load()) {
            throw InternalError("Attempt to read empty fifo in Fifo::getFirst()", 0);
        }
        return slots_[read];
    }

    // Drops the oldest element (its slot is reset at once, releasing what it held).
    // Throws InternalError when empty.
    void remove()
    {
        const std::uint32_t read = readIndex_.load();
        const std::uint32_t write = writeIndex_.load();
        if (read == write) {
            throw InternalError("Attempt to remove an element from an already empty fifo in Fifo::Remove()", 0);
        }
        const bool wasFull = next(write) == read;
        MemoryBarrier();
        slots_[read] = T();
        readIndex_.store(next(read));
        MemoryBarrier();

        if (wasFull) {
            notFullEvent_.raise();
        }
        if (next(read) == writeIndex_.load()) {
            emptyEvent_.raise();
        }
    }

    [[nodiscard]] bool isEmpty() const { return readIndex_.load() == writeIndex_.load(); }
    [[nodiscard]] bool isFull() const { return readIndex_.load() == next(writeIndex_.load()); }

    [[nodiscard]] AutoFlag& fullEvent() { return fullEvent_; }
    [[nodiscard]] AutoFlag& emptyEvent() { return emptyEvent_; }
    [[nodiscard]] AutoFlag& notFullEvent() { return notFullEvent_; }
    [[nodiscard]] AutoFlag& notEmptyEvent() { return notEmptyEvent_; }

private:
    static constexpr std::uint32_t SLOTS = static_cast<std::uint32_t>(N + 1);

    [[nodiscard]] static std::uint32_t next(std::uint32_t index) { return (index + 1) % SLOTS; }
    [[nodiscard]] static std::uint32_t previous(std::uint32_t index) { return (index + SLOTS - 1) % SLOTS; }
    [[nodiscard]] static std::uint32_t count(std::uint32_t write, std::uint32_t read)
    {
        return (write + SLOTS - read) % SLOTS;
    }

    // Each index has a single writer; atomics let the other side read it without a race.
    std::atomic<std::uint32_t> writeIndex_{0};
    std::atomic<std::uint32_t> readIndex_{0};
    std::array<T, SLOTS> slots_{};
    AutoFlag fullEvent_{false};
    AutoFlag emptyEvent_{false};
    AutoFlag notFullEvent_{false};
    AutoFlag notEmptyEvent_{false};
    S squasher_{};
};

// What getFifoInfo reports: the ring, its capacity and the handles of its full and
// not-empty events.
template <typename T, std::uint64_t N, typename S>
struct FifoInfo
{
    FifoBase<T, N, S>* ring;
    std::uint64_t capacity;
    Waitable::Handle fullEvent;
    Waitable::Handle notEmptyEvent;
};

// The public face of a FifoBase.
template <typename T, std::uint64_t N, typename S = NullSquasher<T>>
class Fifo : public ISecurableObject
{
public:
    Fifo() = default;
    ~Fifo() override = default;
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    // Access control means nothing here: false, as every event reports.
    [[nodiscard]] bool setAccess(SecurityIdentifier& identifier, bool allow, AccessRights rights) override
    {
        bool changed = ring_.emptyEvent().setAccess(identifier, allow, rights);
        changed = ring_.fullEvent().setAccess(identifier, allow, rights) && changed;
        changed = ring_.notEmptyEvent().setAccess(identifier, allow, rights) && changed;
        changed = ring_.notFullEvent().setAccess(identifier, allow, rights) && changed;
        return changed;
    }
    virtual void add(const T& element) { ring_.add(element); }
    [[nodiscard]] virtual Waitable& getEmptyEvent() { return ring_.emptyEvent(); }
    [[nodiscard]] virtual Waitable& getNotFullEvent() { return ring_.notFullEvent(); }
    [[nodiscard]] virtual FifoInfo<T, N, S> getFifoInfo() const
    {
        return {&ring_, N, ring_.fullEvent().getHandle(), ring_.notEmptyEvent().getHandle()};
    }
    [[nodiscard]] virtual bool isEmpty() const { return ring_.isEmpty(); }
    [[nodiscard]] virtual bool isFull() const { return ring_.isFull(); }

private:
    // The info hands out the ring for reading and removing, also from a const FIFO.
    mutable FifoBase<T, N, S> ring_;
};

} // namespace qx::sys
