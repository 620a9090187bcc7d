#pragma once

#include <cstdint>

#include "core/sys/libutils/String.h"

namespace qx::sys::i18n {

// A message id; its text comes from the installed message source, or is
// "Message 0x" followed by the id in eight upper-case hex digits.
class Message {
public:
    Message(std::uint32_t messageId) : id(messageId) {}

    [[nodiscard]] std::uint32_t getId() const { return id; }
    operator String() const;

private:
    std::uint32_t id;
};

class MessageSource {
public:
    virtual ~MessageSource();
    [[nodiscard]] virtual String getText(std::uint32_t messageId) const = 0;

    // Installs a source for its lifetime. The installed source is one unlocked
    // process-wide pointer: install and remove only while no other thread of
    // the process renders messages, and end nested uses in reverse order.
    class Use {
    public:
        explicit Use(MessageSource const* source);
        ~Use();
        Use(Use const&) = delete;
        Use& operator=(Use const&) = delete;

    private:
        MessageSource const* previous;
    };
};

} // namespace qx::sys::i18n
