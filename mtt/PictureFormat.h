#pragma once

// Layout of a picture file's tag list (the bytes of its .mem block). Tags follow each
// other from offset 0: u32 tag type, u32 body length, then the body, padded to a multiple
// of 4. Every body begins with the picture id; an info tag describes a picture, a data
// tag carries its bytes, tag type 0 ends the list. Multi-byte fields are little-endian.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qx::vorn::qx3::mtt {

class PictureFormat {
public:
    struct FieldFormat {
        std::uint32_t offset = 0; // from the start of the tag
        std::uint32_t length = 0; // in bytes
    };

    // Positions in `fields`, in the order the table holds them.
    enum class Field : std::size_t {
        TagType,
        Length,
        Id,
        PictureType,
        Encoding,
        Unread,
        Name,
        Width,
        Height,
    };

    enum class TagType : std::uint32_t { End = 0, Info = 1, Data = 2 };

    enum PictType : std::uint32_t {
        UsbDisconnected = 0,
        UsbDisconnectedBackground = 1,
        SplashScreen = 2,
        SplashBackground = 3,
        FirmwareUpgrade = 4,
        FirmwareUpgradeBackground = 5,
        BurnInFirst = 176,
        BurnInSecond = 177,
        BurnInLast = 195,
        // No picture type: what a tag holds before an info tag was read.
        Invalid = 196,
    };

    // The encoding byte: bits 0 to 6 the encoding number, bit 7 an encrypted picture.
    enum Encoding : std::uint8_t {
        EncodingNumberMask = 0x7F,
        Encrypted = 0x80,
    };

    PictureFormat();

    [[nodiscard]] const FieldFormat& field(Field which) const;
    [[nodiscard]] static bool isBurnIn(std::uint32_t pictType);

    std::vector<FieldFormat> fields;
    std::uint32_t tagHeaderSize = 8;
    std::uint32_t dataOffset = 9;   // of the picture bytes in a data tag
    std::uint32_t infoBodySize = 136;
};

} // namespace qx::vorn::qx3::mtt
