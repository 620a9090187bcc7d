/*
 * Turns a LogMessage into a full or short text line. OutputImpl formats that line in its own line
 * type, encrypts it and passes the result to its writer. If encryption yields nothing, the line is
 * not written. MultiOutput forwards one message to each of its outputs, in order.
 */
#include "core/sys/libutils/logger/Output.h"

#include <iomanip>
#include <sstream>

namespace qx::sys::Logger {

namespace {

void writeTime(std::ostream& line, std::int64_t ms)
{
    // For example, 3,723,004 ms prints as "01:02:03.004". Hours are not wrapped, so 100 hours
    // takes three digits. The fill goes back to a space because it stays set on the stream, while
    // setw does not.
    line << std::setfill('0') << std::setw(2) << ms / 3'600'000 << ':' << std::setw(2) << (ms / 60'000) % 60 << ':'
         << std::setw(2) << (ms / 1000) % 60 << '.' << std::setw(3) << ms % 1000 << std::setfill(' ');
}

void writeFull(std::ostream& line, const LogMessage& m)
{
    writeTime(line, m.time);
    // An empty id prints "thread::id of a non-executing thread", a real one its pthread_t value.
    line << '\t' << m.threadId << ':' << m.threadName;
    line << '\t' << m.module << '\t' << m.instance;
    line << '\t' << m.level;
    // A null file prints as an empty name before the colon.
    line << '\t' << (m.file != nullptr ? m.file : "") << ':' << m.line;
    line << '\t' << m.text;
}

void writeShort(std::ostream& line, const LogMessage& m)
{
    line << '[' << m.module;
    if (!m.instance.empty()) {
        line << ' ' << m.instance;
    }
    line << "] " << m.text;
}

} // namespace

std::string formatLine(const LogMessage& message, Output::LineType lineType)
{
    std::ostringstream line;
    if (lineType != Output::SHORT_LINE) {
        writeFull(line, message);
    } else {
        writeShort(line, message);
    }
    return line.str();
}

OutputImpl::OutputImpl(std::unique_ptr<OutputWriter> writer, LineType lineType)
    : writer_(std::move(writer)), lineType_(lineType), encryptor_(CreateEncryptor())
{
}

OutputImpl::~OutputImpl()
{
    encryptor_.reset();
    writer_.reset();
}

void OutputImpl::logMessage(const LogMessage& message)
{
    const std::string encrypted = encryptor_->encryptMessage(formatLine(message, lineType_));
    // Without a usable log key the encryptor refuses; no line may leave in plain text.
    if (!encrypted.empty()) {
        writer_->write(encrypted, message.level);
    }
}

void MultiOutput::logMessage(const LogMessage& message)
{
    // Each output formats and encrypts the message on its own, so one message can produce
    // different lines in different outputs.
    for (Output* output : outputs_) {
        output->logMessage(message);
    }
}

} // namespace qx::sys::Logger
