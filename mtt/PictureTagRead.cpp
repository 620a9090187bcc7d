#include "mtt/PictureTagRead.h"

#include "core/sys/libutils/Assert.h"
#include "core/sys/libutils/StringUtils.h"
#include "mtt/Labels.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>

namespace qx::vorn::qx3::mtt {

namespace {

using Field = PictureFormat::Field;

constexpr std::uint32_t TAG_ALIGNMENT = 4;
constexpr std::uint32_t MAX_NAME_CHARACTERS = 63;
constexpr std::uint32_t NAME_CODE_UNIT_SIZE = 2;

} // namespace

PictureTagRead::PictureTagRead(const PictureFormat& format, const std::vector<std::uint8_t>& bytes)
    : m_bytes(bytes), m_format(&format) {
    readTagData();
}

void PictureTagRead::readTagData() {
    m_position = m_nextPosition;
    readFieldTag();
    if (!isInfo() && !isData()) {
        return;
    }
    readFieldLen();
    readFieldId();
    m_nextPosition = readNextTagPos();
    if (isData()) {
        clearInfoFields();
        return;
    }
    requireInfoBody();
    readFieldRes();
    // Each info tag names its own picture; a name left from an earlier tag would follow
    // a picture whose name field is empty.
    readAsString();
    readFieldType();
    readFieldEncoding();
}

// A length near 2^32 would wrap a 32-bit sum back to this tag or before it, and the list
// would never end; a tag that ends past the data cannot be followed by another one.
std::uint32_t PictureTagRead::readNextTagPos() const {
    const std::uint64_t body = (std::uint64_t{m_length} + TAG_ALIGNMENT - 1) / TAG_ALIGNMENT * TAG_ALIGNMENT;
    const std::uint64_t next = std::uint64_t{m_position} + m_format->tagHeaderSize + body;
    if (next > m_bytes.size() || next > std::numeric_limits<std::uint32_t>::max()) {
        throw std::runtime_error(labels::ErrorMsgEndOfPictureData);
    }
    return static_cast<std::uint32_t>(next);
}

void PictureTagRead::readFieldTag() { m_tagType = readField(Field::TagType); }

void PictureTagRead::readFieldLen() { m_length = readField(Field::Length); }

void PictureTagRead::readFieldId() { m_id = readField(Field::Id); }

void PictureTagRead::readFieldRes() {
    m_width = readField(Field::Width);
    m_height = readField(Field::Height);
}

void PictureTagRead::readFieldType() { m_pictureType = readField(Field::PictureType); }

void PictureTagRead::readFieldEncoding() { m_encoding = readField(Field::Encoding); }

// UTF-16LE on the device; only the low byte of each code unit is kept.
void PictureTagRead::readAsString() {
    const PictureFormat::FieldFormat& field = m_format->field(Field::Name);
    const std::uint64_t start = std::uint64_t{m_position} + field.offset;
    requireBytes(start, field.length);
    m_name.clear();
    const std::uint32_t units = std::min(field.length / NAME_CODE_UNIT_SIZE, MAX_NAME_CHARACTERS);
    for (std::uint32_t unit = 0; unit < units; ++unit) {
        const std::uint8_t character = m_bytes[start + std::uint64_t{unit} * NAME_CODE_UNIT_SIZE];
        if (character == 0) {
            break;
        }
        m_name.push_back(static_cast<char>(character));
    }
}

std::uint32_t PictureTagRead::readAsInt(std::uint32_t position, std::uint32_t count) const {
    if (count > sizeof(std::uint32_t)) {
        throw std::invalid_argument(qx::sys::stringprintf("A picture tag field of %u bytes is no integer", count));
    }
    requireBytes(position, count);
    std::uint32_t value = 0;
    for (std::uint32_t i = count; i > 0; --i) {
        value = (value << 8) | m_bytes[std::uint64_t{position} + i - 1];
    }
    return value;
}

std::vector<std::uint8_t> PictureTagRead::getQx3Data() const {
    QX_ASSERT_MSG(isData(), QX_LOG_TEXT("Picture bytes asked of a tag that is not a data tag"));
    requireBytes(m_position, std::uint64_t{m_format->tagHeaderSize} + m_length);
    // The body starts with the id; without it there are not even zero picture bytes.
    if (m_length == 0) {
        throw std::runtime_error(
            qx::sys::stringprintf("Picture data tag at offset %u has an empty body, not even its id", m_position));
    }
    const auto first = m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position + m_format->dataOffset);
    return std::vector<std::uint8_t>(first, first + (m_length - 1));
}

bool PictureTagRead::isInfo() const { return m_tagType == static_cast<std::uint32_t>(PictureFormat::TagType::Info); }

bool PictureTagRead::isData() const { return m_tagType == static_cast<std::uint32_t>(PictureFormat::TagType::Data); }

std::uint32_t PictureTagRead::readField(PictureFormat::Field field) const {
    const PictureFormat::FieldFormat& format = m_format->field(field);
    const std::uint64_t position = std::uint64_t{m_position} + format.offset;
    requireBytes(position, format.length);
    return readAsInt(static_cast<std::uint32_t>(position), format.length);
}

void PictureTagRead::requireBytes(std::uint64_t position, std::uint64_t count) const {
    if (position + count > m_bytes.size()) {
        throw std::runtime_error(labels::ErrorMsgEndOfPictureData);
    }
}

// The info fields lie inside the body; a shorter body would have them read from the tag
// that follows.
void PictureTagRead::requireInfoBody() const {
    if (m_length < m_format->infoBodySize) {
        throw std::runtime_error(qx::sys::stringprintf("Info tag at offset %u has a body of %u bytes (should be %u)",
                                                       m_position, m_length, m_format->infoBodySize));
    }
}

void PictureTagRead::clearInfoFields() {
    m_width = 0;
    m_height = 0;
    m_pictureType = PictureFormat::Invalid;
    m_name.clear();
}

} // namespace qx::vorn::qx3::mtt
