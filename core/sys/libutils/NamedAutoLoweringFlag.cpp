/*
 * State joins or makes a FIFO at a path and keeps its descriptor. Raising writes one byte, waiting
 * polls for readability and then drains the pending bytes, and lowering is a wait of zero. Only
 * the State that made the FIFO (created_) writes the initial byte and later unlinks the path. The
 * outer flag forwards each call to its State.
 */
#include "core/sys/libutils/NamedAutoLoweringFlag.h"

#include "core/sys/libutils/WaitablePrivate.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx::sys {

namespace {

// Anything but a FIFO at the path is refused: a symbolic link or a regular file planted
// there must never receive our bytes. The check after opening catches a swap in between.
int openExistingFifo(const std::string& path)
{
    struct stat status{};
    // lstat does not follow a link, so a symbolic link shows as a link and fails the FIFO test
    // below.
    if (lstat(path.c_str(), &status) != 0) {
        impl::ThrowSystemError(ErrorCode::GENERAL, errno);
    }
    if (!S_ISFIFO(status.st_mode)) {
        impl::ThrowSystemError(ErrorCode::GENERAL, EEXIST);
    }
    // Opening read-write does not wait for another end, and O_NONBLOCK makes a write into a full
    // FIFO fail instead of blocking.
    const int descriptor = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        impl::ThrowSystemError(ErrorCode::GENERAL, errno);
    }
    if (fstat(descriptor, &status) != 0 || !S_ISFIFO(status.st_mode)) {
        impl::CloseDescriptor(descriptor);
        impl::ThrowSystemError(ErrorCode::GENERAL, EEXIST);
    }
    return descriptor;
}

} // namespace

bool TryCreateFifo(const std::string& path)
{
    if (mkfifo(path.c_str(), 0777) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    impl::ThrowSystemError(ErrorCode::GENERAL, errno);
}

NamedAutoLoweringFlag::State::State(const std::string& path, bool raised)
    : Waitable::State(-2)
    , path_(path)
    , created_(TryCreateFifo(path))
{
    try {
        // The descriptor is stored before the initial write so that the catch below can close it
        // on any failure.
        descriptor_.store(openExistingFifo(path_));
        if (created_ && raised && impl::WriteByte(descriptor(), '!') != 1) {
            impl::ThrowSystemError(ErrorCode::GENERAL, errno);
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so the descriptor is closed and
        // cleared here.
        impl::CloseDescriptor(descriptor_.exchange(-1));
        if (created_) {
            (void)unlink(path_.c_str()); // our own FIFO, useless once we failed
        }
        throw;
    }
}

NamedAutoLoweringFlag::State::~State()
{
    if (created_) {
        (void)unlink(path_.c_str()); // somebody else may have removed it already
    }
    impl::CloseDescriptor(descriptor_.exchange(-1));
}

void NamedAutoLoweringFlag::State::raise()
{
    const ssize_t written = impl::WriteByte(descriptor(), '!');
    // A write of 0 bytes sets no errno, so that case is reported as EIO.
    if (written != 1) {
        impl::ThrowSystemError(ErrorCode::GENERAL, written < 0 ? errno : EIO);
    }
}

bool NamedAutoLoweringFlag::State::wait(std::int64_t microseconds)
{
    // True only when the descriptor became readable within the time and the drain found bytes.
    return impl::WaitReadable(descriptor(), microseconds) && checkSignalledAndClear();
}

bool NamedAutoLoweringFlag::State::checkSignalledAndClear()
{
    return impl::ReadPending(descriptor()) > 0;
}

bool NamedAutoLoweringFlag::State::verifySignalledAndClear()
{
    return checkSignalledAndClear();
}

NamedAutoLoweringFlag::NamedAutoLoweringFlag(const std::string& path, bool raised)
    : state_(std::make_unique<State>(path, raised))
{
}

NamedAutoLoweringFlag::~NamedAutoLoweringFlag() = default;

void NamedAutoLoweringFlag::raise()
{
    state_->raise();
}

void NamedAutoLoweringFlag::lower()
{
    (void)state_->wait(0); // draining is all a lower does
}

Waitable::Handle NamedAutoLoweringFlag::getHandle() const
{
    return state_->descriptor();
}

bool NamedAutoLoweringFlag::wait(std::int64_t microseconds)
{
    return state_->wait(microseconds);
}

NamedAutoLoweringFlag::State& NamedAutoLoweringFlag::state()
{
    return *state_;
}

const NamedAutoLoweringFlag::State& NamedAutoLoweringFlag::state() const
{
    return *state_;
}

} // namespace qx::sys
