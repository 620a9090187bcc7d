/*
 * Sinks for finished lines. The stream writer ends and flushes every line, and the Android writer
 * drops everything. The collecting stream buffers gather characters until a flush, then hand them
 * to standard error or to the printer.
 */
#include "core/sys/libutils/logger/OutputWriter.h"

#include "core/sys/libutils/FileLocations.h"

namespace qx::sys::Logger {

void StreamOutputWriter::write(const std::string& text, LoggerVerbosity /*level*/)
{
    // widen makes the line feed match the stream's character type.
    stream_ << text << stream_.widen('\n');
    stream_.flush();
}

void AndroidLogOutputWriter::write(const std::string& /*text*/, LoggerVerbosity /*level*/) {}

CollectingOutBuf::int_type CollectingOutBuf::overflow(int_type c)
{
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        buffer_.push_back(traits_type::to_char_type(c));
    }
    // Returning something other than eof tells the stream the write succeeded, even when eof
    // itself was passed in.
    return traits_type::not_eof(c);
}

std::streamsize CollectingOutBuf::xsputn(const char* s, std::streamsize n)
{
    buffer_.append(s, static_cast<std::size_t>(n));
    return n;
}

int CollectingOutBuf::sync()
{
    std::string text;
    // The buffer is emptied before delivery, so output written during deliver starts a new text;
    // reserve restores the capacity that the swap gave away.
    text.swap(buffer_);
    buffer_.reserve(128);
    deliver(text);
    return 0;
}

void DebugOutBuf::deliver(const std::string& text)
{
    printDebugString(text);
}

void HelperOutBuf::deliver(const std::string& text)
{
    if (printer_ != nullptr) {
        // When there is no NUL, find returns npos, so the whole text is printed.
        printer_->print(text.substr(0, text.find('\0')));
    }
}

} // namespace qx::sys::Logger
