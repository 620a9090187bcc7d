#pragma once

// Builds picture tag lists as picture files carry them, for tests of the picture checks
// and of picture programming.

#include "mtt/LittleEndian.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx::test {

using PictureBytes = std::vector<std::uint8_t>;

inline void AppendLe32(PictureBytes& bytes, std::uint32_t value) {
    const std::size_t at = bytes.size();
    bytes.resize(at + 4);
    qx::vorn::qx3::mtt::WriteLe32(&bytes[at], value);
}

// The fields of one info tag.
struct Info {
    std::uint8_t id = 1;
    std::uint8_t type = 2;
    std::uint8_t encoding = 0x82;
    std::string name = "Logo";
    std::uint16_t width = 640;
    std::uint16_t height = 480;
};

class TagList {
public:
    static constexpr std::uint32_t INFO_BODY = 136;

    TagList& info(const Info& info) {
        AppendLe32(m_bytes, 1);
        AppendLe32(m_bytes, INFO_BODY);
        const std::size_t body = m_bytes.size();
        m_bytes.resize(body + INFO_BODY);
        m_bytes[body] = info.id;
        m_bytes[body + 1] = info.type;
        m_bytes[body + 2] = info.encoding;
        // UTF-16LE, 64 code units.
        for (std::size_t i = 0; i < info.name.size() && i < 64; ++i) {
            m_bytes[body + 4 + 2 * i] = static_cast<std::uint8_t>(info.name[i]);
        }
        qx::vorn::qx3::mtt::WriteLe16(&m_bytes[body + 132], info.width);
        qx::vorn::qx3::mtt::WriteLe16(&m_bytes[body + 134], info.height);
        return *this;
    }
    // Length: the id and the picture; padded to a multiple of 4.
    TagList& data(std::uint8_t id, const PictureBytes& picture) {
        AppendLe32(m_bytes, 2);
        AppendLe32(m_bytes, static_cast<std::uint32_t>(picture.size() + 1));
        m_bytes.push_back(id);
        m_bytes.insert(m_bytes.end(), picture.begin(), picture.end());
        m_bytes.resize((m_bytes.size() + 3) / 4 * 4);
        return *this;
    }
    // A bare tag header.
    TagList& raw(std::uint32_t type, std::uint32_t length) {
        AppendLe32(m_bytes, type);
        AppendLe32(m_bytes, length);
        return *this;
    }
    // The list with its end tag.
    PictureBytes end() {
        raw(0, 0);
        return m_bytes;
    }
    // The list as it is, without an end tag.
    [[nodiscard]] PictureBytes cut() const { return m_bytes; }

private:
    PictureBytes m_bytes;
};

} // namespace qx::test
