#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sys/libutils/Geometry.h"
#include "core/sys/libutils/String.h"
#include "core/sys/libutils/options/BaseOption.h"

// The single-value options. Each takes its value from command-line tokens
// (setOption), from a store (loadFrom: the store's source comes with it) or from
// the program (setValue: source CODE), and saves its stored text with its current
// source, so a store that writes only CODE values writes back only what the
// program set.
namespace qx::sys::option {

class String : public SingleOption
{
public:
    String(const std::string& name, const std::string& value, const std::string& description,
           const std::string& arguments);

    [[nodiscard]] std::unique_ptr<Option> clone() const override;
    // Takes the value token and every token joined to an open quotation.
    void setOption(std::int32_t& count, const char* const* tokens) override;
    // The value, in double quotes when it contains a blank.
    [[nodiscard]] std::string toString() const override;
    [[nodiscard]] std::string toCommandLine() const override;
    void loadFrom(const DataStore& store, const std::string& name) override;
    void saveTo(DataStore& store, const std::string& name) const override;
    void clear(DataStore& store) const override;

    void setValue(const char* text);
    void setValue(const std::string& text);
    // Wide texts keep their ASCII characters; every other character becomes '?'.
    void setValue(const wchar_t* text);
    void setValue(const qx::sys::String& text);
    [[nodiscard]] const std::string& getValue() const { return value; }

private:
    std::string value;
};

class Double : public SingleOption
{
public:
    Double(const std::string& name, double value, const std::string& description, const std::string& arguments);

    [[nodiscard]] std::unique_ptr<Option> clone() const override;
    void setOption(std::int32_t& count, const char* const* tokens) override;
    [[nodiscard]] std::string toString() const override;
    [[nodiscard]] std::string toCommandLine() const override;
    void loadFrom(const DataStore& store, const std::string& name) override;
    void saveTo(DataStore& store, const std::string& name) const override;
    void clear(DataStore& store) const override;

    void setValue(double number);
    [[nodiscard]] double getValue() const { return value; }

private:
    double value;
};

class Int : public SingleOption
{
public:
    Int(const std::string& name, std::int32_t value, const std::string& description, const std::string& arguments);

    [[nodiscard]] std::unique_ptr<Option> clone() const override;
    // The token in C's automatic base (0x.. hexadecimal, 0.. octal, else decimal);
    // no number, or one outside the 32-bit range, gives 0.
    void setOption(std::int32_t& count, const char* const* tokens) override;
    [[nodiscard]] std::string toString() const override;
    [[nodiscard]] std::string toCommandLine() const override;
    // Stored texts are read as decimal only.
    void loadFrom(const DataStore& store, const std::string& name) override;
    void saveTo(DataStore& store, const std::string& name) const override;
    void clear(DataStore& store) const override;

    void setValue(std::int32_t number);
    // Read as a command-line token is.
    void setValue(const std::string& text);
    [[nodiscard]] std::int32_t getValue() const { return value; }

private:
    std::int32_t value;
};

class Bool : public SingleOption
{
public:
    Bool(const std::string& name, bool value, const std::string& description);

    [[nodiscard]] std::unique_ptr<Option> clone() const override;
    void setOption(std::int32_t& count, const char* const* tokens) override;
    // "true" or "false"; the stored text is "yes" or "no".
    [[nodiscard]] std::string toString() const override;
    [[nodiscard]] std::string toCommandLine() const override;
    void loadFrom(const DataStore& store, const std::string& name) override;
    void saveTo(DataStore& store, const std::string& name) const override;
    void clear(DataStore& store) const override;

    void setValue(bool flag);
    [[nodiscard]] bool getValue() const { return value; }

private:
    bool value;
};

// False until named; naming it takes its own token only.
class Flag : public SingleOption
{
public:
    Flag(const std::string& name, const std::string& description);

    [[nodiscard]] std::unique_ptr<Option> clone() const override;
    void setOption(std::int32_t& count, const char* const* tokens) override;
    // "flag" when set, else empty.
    [[nodiscard]] std::string toString() const override;
    // "-" name when set, else empty.
    [[nodiscard]] std::string toCommandLine() const override;
    void loadFrom(const DataStore& store, const std::string& name) override;
    void saveTo(DataStore& store, const std::string& name) const override;
    void clear(DataStore& store) const override;

    void setValue(bool flag);
    [[nodiscard]] bool getValue() const { return value; }

    // True when the text begins with 'T', 't', 'Y' or 'y', else when the decimal
    // number it begins with (strtol, low 32 bits) is not 0.
    [[nodiscard]] static bool stringToFlag(const char* text);
    // "yes" or "no".
    [[nodiscard]] static const std::string& flagToString(bool flag);

private:
    bool value = false;
};

class Directory : public SingleOption
{
public:
    Directory(const std::string& name, const std::string& value, const std::string& description,
              const std::string& arguments);

    [[nodiscard]] std::unique_ptr<Option> clone() const override;
    void setOption(std::int32_t& count, const char* const* tokens) override;
    [[nodiscard]] std::string toString() const override;
    [[nodiscard]] std::string toCommandLine() const override;
    void loadFrom(const DataStore& store, const std::string& name) override;
    void saveTo(DataStore& store, const std::string& name) const override;
    void clear(DataStore& store) const override;

    void setValue(const std::string& path);
    [[nodiscard]] const std::string& getValue() const { return value; }
    // The names in the directory that match the pattern; FileException (message
    // 14, the path) when the value names no directory.
    [[nodiscard]] std::vector<std::string> getFiles(const std::string& pattern) const;

private:
    std::string value;
};

class Point : public SingleOption
{
public:
    using Value = qx::sys::geometry::Point_<int>;

    Point(const std::string& name, const Value& value, const std::string& description);

    [[nodiscard]] std::unique_ptr<Option> clone() const override;
    // Takes 2 tokens when the value token reads as a point, else 0.
    void setOption(std::int32_t& count, const char* const* tokens) override;
    // "x,y" once set; empty while the option only holds its initial point.
    [[nodiscard]] std::string toString() const override;
    [[nodiscard]] std::string toCommandLine() const override;
    // A stored text that is no point clears the set flag and keeps the point.
    void loadFrom(const DataStore& store, const std::string& name) override;
    void saveTo(DataStore& store, const std::string& name) const override;
    void clear(DataStore& store) const override;

    void setValue(const Value& point);
    [[nodiscard]] const Value& getValue() const { return value; }
    [[nodiscard]] bool isSet() const { return set; }

private:
    bool set = false;
    Value value;
};

// Reads "x,y" (blanks allowed around the numbers and the comma, nothing after);
// false and the point unchanged otherwise.
[[nodiscard]] bool parsePoint(const char* text, Point::Value& point);
[[nodiscard]] std::string formatPoint(const Point::Value& point);

} // namespace qx::sys::option
