/*
 * wwhat renders the message id to text and hands it to a FormatStream. Each exception type's
 * formatParameters then streams its one parameter into that stream; the base streams none.
 */
#include "core/sys/libutils/MessageException.h"

namespace qx::sys {

String MessageException::wwhat() const {
    // The conversion goes through Message, so when no source is installed the text is the "Message
    // 0x" form.
    const String text = message;
    FormatStream fs(String(text.c_str()));
    return formatParameters(fs);
}

FormatStream& MessageException::formatParameters(FormatStream& fs) const { return fs; }

FormatStream& FileException::formatParameters(FormatStream& fs) const { return fs << file; }

StringException::StringException(i18n::Message msg, const char* narrow)
    : CloneableException(msg), text(ToWideString(narrow)) {}

StringException::StringException(i18n::Message msg, std::string const& narrow)
    : CloneableException(msg), text(ToWideString(narrow)) {}

// A null wide pointer gives an empty text.
StringException::StringException(i18n::Message msg, const wchar_t* wide)
    : CloneableException(msg), text(wide != nullptr ? String(wide) : String()) {}

StringException::StringException(i18n::Message msg, String const& wide) : CloneableException(msg), text(wide) {}

FormatStream& StringException::formatParameters(FormatStream& fs) const { return fs << text; }

FormatStream& IntException::formatParameters(FormatStream& fs) const { return fs << value; }

// Streams the wrapped exception's own rendered text, not its message id.
FormatStream& WrappedException::formatParameters(FormatStream& fs) const { return fs << wrapped.wwhat(); }

FormatStream& SystemMessageException::formatParameters(FormatStream& fs) const {
    return fs << code.toString(SystemErrorCode::StringFormat::FULL);
}

} // namespace qx::sys
