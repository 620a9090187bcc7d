#pragma once

#include <ostream>
#include <streambuf>
#include <string>

#include "core/sys/libutils/logger/LoggerVerbosity.h"

namespace qx::sys::Logger {

// Where a formatting output puts its (already encrypted) lines.
class OutputWriter
{
public:
    virtual ~OutputWriter() = default;
    virtual void write(const std::string& text, LoggerVerbosity level) = 0;
};

// Writes the text, a line feed and flushes, so a file is complete up to its last line.
class StreamOutputWriter : public OutputWriter
{
public:
    explicit StreamOutputWriter(std::ostream& stream) : stream_(stream) {}
    void write(const std::string& text, LoggerVerbosity level) override;

private:
    std::ostream& stream_;
};

// The Android log does not exist on this platform: writes nothing.
class AndroidLogOutputWriter : public OutputWriter
{
public:
    explicit AndroidLogOutputWriter(std::string tag) : tag_(std::move(tag)) {}
    void write(const std::string& text, LoggerVerbosity level) override;

private:
    std::string tag_;
};

// What a manager may be given to receive every line of every module.
class IPrinter
{
public:
    virtual void print(const std::string& text) = 0;
    virtual ~IPrinter() = default;
};

// Collects characters until a flush, then hands them on as one text.
class CollectingOutBuf : public std::streambuf
{
public:
    CollectingOutBuf() { buffer_.reserve(128); }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;
    virtual void deliver(const std::string& text) = 0;

private:
    std::string buffer_;
};

// Delivers to printDebugString (standard error).
class DebugOutBuf : public CollectingOutBuf
{
protected:
    void deliver(const std::string& text) override;
};

// Delivers to the printer, cut at the first NUL byte.
class HelperOutBuf : public CollectingOutBuf
{
public:
    explicit HelperOutBuf(IPrinter* printer) : printer_(printer) {}

protected:
    void deliver(const std::string& text) override;

private:
    IPrinter* printer_;
};

class DebugOStream : public std::ostream
{
public:
    DebugOStream() : std::ostream(&buffer_) {}

private:
    DebugOutBuf buffer_;
};

class HelperOStream : public std::ostream
{
public:
    explicit HelperOStream(IPrinter* printer) : std::ostream(&buffer_), buffer_(printer) {}

private:
    HelperOutBuf buffer_;
};

} // namespace qx::sys::Logger
