/*
 * Renders message ids through one process-wide source pointer. Each Use installs its source and
 * puts back the previous one when destroyed, so uses nest like a stack.
 */
#include "core/sys/libutils/Message.h"

#include "core/sys/libutils/StringUtils.h"

namespace qx::sys::i18n {

namespace {

MessageSource const* installedSource = nullptr;

} // namespace

Message::operator String() const {
    if (installedSource != nullptr) {
        return installedSource->getText(id);
    }
    return ToWideString("Message 0x" + U32ToHexString(id));
}

MessageSource::~MessageSource() = default;

MessageSource::Use::Use(MessageSource const* source) : previous(installedSource) { installedSource = source; }

MessageSource::Use::~Use() { installedSource = previous; }

} // namespace qx::sys::i18n
