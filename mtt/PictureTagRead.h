#pragma once

// Reads one tag of a picture file's tag list at a time, with the field positions of a
// PictureFormat. Every read checks its bytes against the end of the list first and
// throws std::runtime_error instead of reading past it.

#include "mtt/PictureFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qx::vorn::qx3::mtt {

class PictureTagRead {
public:
    // Reads the tag at offset 0. Format and bytes must outlive the object and its copies.
    PictureTagRead(const PictureFormat& format, const std::vector<std::uint8_t>& bytes);

    // Moves to the next tag and reads it. Only the type is read of a tag that is neither
    // an info nor a data tag.
    void readTagData();
    // Where the tag after this one starts: header, body, padding to a multiple of 4.
    [[nodiscard]] std::uint32_t readNextTagPos() const;

    void readFieldTag();
    void readFieldLen();
    void readFieldId();
    void readFieldRes();
    void readFieldType();
    void readFieldEncoding();
    void readAsString();
    // The little-endian value of `count` (at most 4) bytes at `position`.
    [[nodiscard]] std::uint32_t readAsInt(std::uint32_t position, std::uint32_t count) const;
    // The picture bytes of a data tag.
    [[nodiscard]] std::vector<std::uint8_t> getQx3Data() const;

    [[nodiscard]] std::uint32_t position() const { return m_position; }
    [[nodiscard]] std::uint32_t tagType() const { return m_tagType; }
    [[nodiscard]] std::uint32_t length() const { return m_length; }
    [[nodiscard]] std::uint32_t id() const { return m_id; }
    [[nodiscard]] std::uint32_t nextPosition() const { return m_nextPosition; }
    [[nodiscard]] std::uint32_t height() const { return m_height; }
    [[nodiscard]] std::uint32_t width() const { return m_width; }
    [[nodiscard]] std::uint32_t encoding() const { return m_encoding; }
    [[nodiscard]] std::uint32_t pictureType() const { return m_pictureType; }
    [[nodiscard]] const std::string& name() const { return m_name; }
    [[nodiscard]] bool isInfo() const;
    [[nodiscard]] bool isData() const;

private:
    [[nodiscard]] std::uint32_t readField(PictureFormat::Field field) const;
    void requireBytes(std::uint64_t position, std::uint64_t count) const;
    void requireInfoBody() const;
    void clearInfoFields();

    const std::vector<std::uint8_t>& m_bytes;
    std::uint32_t m_position = 0;
    std::uint32_t m_tagType = 3;
    std::uint32_t m_length = 0;
    std::uint32_t m_id = 0xFF;
    std::uint32_t m_nextPosition = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_encoding = 0xFF;
    std::uint32_t m_pictureType = PictureFormat::Invalid;
    std::string m_name;
    const PictureFormat* m_format;
};

} // namespace qx::vorn::qx3::mtt
