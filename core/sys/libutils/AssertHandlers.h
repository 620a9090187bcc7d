#pragma once

// Private to the assertion library (and its tests): the failure handlers and the
// setting that chooses them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sys/libutils/String.h"
#include "core/sys/libutils/logger/Logged.h"

namespace qx::sys {

// Where the handler setting lives ("Software" / "Quoxel" / this, machine branch).
inline constexpr char ASSERT_SETTINGS_NODE[] = "QuoxelManager";
inline constexpr std::int32_t ASSERT_HANDLERS_DEFAULT = 3;

// Bits of the handler setting; other bits are ignored.
enum AssertHandlerBits : std::int32_t
{
    ASSERT_LOG = 1,
    ASSERT_CRASH_DUMP = 2,
    ASSERT_MESSAGE = 4,
    ASSERT_ABORT = 8,
};

// The name of the handler setting inside ASSERT_SETTINGS_NODE.
[[nodiscard]] std::string assertHandlerSettingName();

class IAssertFailureHandler
{
public:
    virtual ~IAssertFailureHandler();
    virtual void handleAssert(const String& file, std::uint32_t line) = 0;
    virtual void handleAssert(const String& text, const String& file, std::uint32_t line) = 0;

    // The handler set for the current setting, read afresh at every call; only an
    // AssertThrower while the calling thread holds QxAssertsAsExceptions.
    [[nodiscard]] static std::unique_ptr<IAssertFailureHandler> create();
};

// Runs its handlers in the order they were added.
class CompositeAssertHandler : public IAssertFailureHandler
{
public:
    void add(std::unique_ptr<IAssertFailureHandler> handler);
    void handleAssert(const String& file, std::uint32_t line) override;
    void handleAssert(const String& text, const String& file, std::uint32_t line) override;
    [[nodiscard]] std::size_t size() const { return handlers.size(); }

private:
    std::vector<std::unique_ptr<IAssertFailureHandler>> handlers;
};

class AssertThrower : public IAssertFailureHandler
{
public:
    void handleAssert(const String& file, std::uint32_t line) override;
    void handleAssert(const String& text, const String& file, std::uint32_t line) override;
};

class AssertLogger : public IAssertFailureHandler, public virtual Logger::Logged
{
public:
    AssertLogger();
    void handleAssert(const String& file, std::uint32_t line) override;
    void handleAssert(const String& text, const String& file, std::uint32_t line) override;
};

// The failure text on standard error (without a line end).
class AssertMessager : public IAssertFailureHandler, public virtual Logger::Logged
{
public:
    AssertMessager();
    void handleAssert(const String& file, std::uint32_t line) override;
    void handleAssert(const String& text, const String& file, std::uint32_t line) override;
};

// Runs the crash hook (dumpOSCore) with its own log object.
class AssertCrashDumper : public IAssertFailureHandler, public virtual Logger::Logged
{
public:
    AssertCrashDumper();
    void handleAssert(const String& file, std::uint32_t line) override;
    void handleAssert(const String& text, const String& file, std::uint32_t line) override;
};

class AssertAborter : public IAssertFailureHandler
{
public:
    [[noreturn]] void handleAssert(const String& file, std::uint32_t line) override;
    [[noreturn]] void handleAssert(const String& text, const String& file, std::uint32_t line) override;
};

// "Assert failure at line <line> in file <file>".
[[nodiscard]] std::string assertShortText(const String& file, std::uint32_t line);
// "Assert failure: <text> at line <line> in file <file>".
[[nodiscard]] std::string assertLongText(const String& text, const String& file, std::uint32_t line);

} // namespace qx::sys
