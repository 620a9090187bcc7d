#pragma once

// The UPD region: a 16 KiB area of flash, apart from the configuration section, that
// holds the USB serial string, the MAC addresses, the reported EDID, gamma curves, the
// application key and vendor VCP values as tagged records (u16 tag, u16 length, the
// value, one zero byte after an odd length; a tag of 0 ends the list). UpdData reads the
// region into memory, edits single records and programs the whole store back.

#include "mtt/FlashProgramming.h"
#include "mtt/InfoCommands.h"

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qx::qx3arc::config {

inline constexpr std::uint16_t tag_UpdUsbDeviceSerial = 0x115;
inline constexpr std::uint16_t tag_UpdMacAddress0 = 0x215;
inline constexpr std::uint16_t tag_UpdEdid = 0x315;
inline constexpr std::uint16_t tag_UpdGammaCurve = 0x415;
inline constexpr std::uint16_t tag_UpdApplicationKey = 0x515;
inline constexpr std::uint16_t tag_UpdMacAddress1 = 0x615;
inline constexpr std::uint16_t tag_UpdVendorVcp = 0x715;

} // namespace qx::qx3arc::config

namespace qx::vorn::qx3::mtt::upddata {

class UpdData {
public:
    static constexpr std::uint32_t CHUNK_SIZE = 4096;
    static constexpr std::uint8_t CHUNK_COUNT = 4;
    static constexpr std::uint32_t REGION_SIZE = CHUNK_SIZE * CHUNK_COUNT;
    // Where devices other than type 3 keep the region; some place it at the second address.
    static constexpr std::uint32_t FIXED_ADDRESS = 0xFF0000;
    static constexpr std::uint32_t ALTERNATE_ADDRESS = 0x7F0000;
    static constexpr std::size_t MAX_SERIAL_CHARACTERS = 123;
    static constexpr std::size_t MAX_EDID_SIZE = 1024;
    static constexpr std::uint8_t GAMMA_CURVE_COUNT = 5;
    static constexpr std::size_t GAMMA_ENTRIES = 256;
    static constexpr std::uint16_t GAMMA_MAX_VALUE = 1023;
    static constexpr std::uint16_t FIRST_VENDOR_VCP = 0xE0;
    static constexpr std::uint16_t LAST_VENDOR_VCP = 0xFF;
    static constexpr std::uint16_t WINDOWS_LANGUAGE_ID = 0x409;

    // Queries the device type (one OTP information request); `handle` may be null, and
    // then read, write and clear throw.
    UpdData(qx::sys::usb::Bus& bus, std::shared_ptr<qx::sys::usb::Handle> handle);

    // Replaces the store with the region's records. Throws before it starts decoding, so
    // a failed read leaves the store as it was.
    void read();
    // Programs the store into the region (records of unknown tags are dropped). False when
    // the device refused the programming mode (reported on standard output, nothing
    // written); a failed data phase throws. A store that encodes larger than the region
    // (16 KiB, on device type 3 less when the flash descriptor, read afresh, says so) throws before
    // anything is sent: records re-encode at their fixed lengths, so one read from a device
    // can grow past it.
    [[nodiscard]] bool write(std::shared_ptr<qx::sys::usb::Handle> dfuHandle,
               qx::vorn::qx3::libfirmwareupdater::FileReader& fileReader, HandleLookupFunction lookupHandle,
               std::string name);
    // Programs a region that holds no record; the store is not changed. Results as write's.
    [[nodiscard]] bool clear(std::shared_ptr<qx::sys::usb::Handle> dfuHandle,
               qx::vorn::qx3::libfirmwareupdater::FileReader& fileReader, HandleLookupFunction lookupHandle,
               std::string name);

    // Leaves `edid` unchanged when the store holds no EDID; throws for one that is too
    // large, of a size other than whole blocks, or with a bad header or checksum.
    void getEdid(std::vector<std::uint8_t>& edid);
    // An empty EDID removes the stored one.
    void setEdid(const std::vector<std::uint8_t>& edid);
    // An empty text removes the stored serial.
    void setUsbSerialString(std::wstring serial, std::uint16_t languageId, bool windowsRules);
    // Index 0 the first address, any other the second; a null pointer removes the address
    // at the next write.
    void setMacAddr(const std::uint8_t* address, int index);
    // Curve `index` from 256 lines of three 10-bit decimal numbers (red, green, blue); it
    // replaces the stored curve of that index, else goes in before any of a higher index.
    // A refused table changes nothing.
    void setLut(std::istream& csv, std::uint8_t index);
    void setApplicationKey(std::uint16_t key);
    // The record then carries this code alone; a code outside 0xE0..0xFF throws
    // std::out_of_range.
    void setVendorVcp(std::uint16_t code, std::uint16_t value);
    void eraseVendorVcpData();

    [[nodiscard]] static bool isWinUsbCompliantSerialString(std::wstring serial);
    // The non-empty lines; a carriage return stays part of its line.
    [[nodiscard]] static std::vector<std::string> lutfileLinesFromStream(std::istream& stream);

private:
    using Value = std::vector<std::uint8_t>;

    // Where chunk k is read. Every device type but 3 reads it at a fixed address and, when
    // the device refuses the chunk's first piece there, reads the whole chunk at the
    // alternate one (empty once the first piece was sent); type 3 reads where the flash
    // descriptor says.
    struct ChunkAddresses {
        std::uint32_t start;
        std::optional<std::uint32_t> alternate;
    };
    // What a read request for one piece of a chunk came to.
    enum class Request { NotSent, Sent, Refused };

    void readRawUpdDataChunk(std::vector<std::uint8_t>& image, std::uint8_t chunk);
    [[nodiscard]] ChunkAddresses chunkAddresses(std::uint8_t chunk);
    [[nodiscard]] Request sendReadRawFlashData(ChunkAddresses& addresses, std::uint32_t offset, std::uint16_t count);
    [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> getFlashDescriptor();
    [[nodiscard]] Request sendReadRawFlashDataAtAddress(std::uint32_t address, std::uint16_t count);
    [[nodiscard]] Request sendReadRawFlashDataAtFixedAddress(ChunkAddresses& addresses, std::uint32_t offset,
                                                             std::uint16_t count);
    // `refused`: the request this answers was refused, so the answer is not taken.
    void getReadRawFlashData(std::vector<std::uint8_t>& image, std::uint16_t count, bool refused);
    void tlvsDecode(const std::vector<std::uint8_t>& image);
    void tlvEncode(std::uint16_t tag, std::vector<std::uint8_t>& output) const;
    static void tlvTerminate(std::vector<std::uint8_t>& output);

    [[nodiscard]] int sendReadCommand(std::uint32_t address, std::uint16_t count);
    // A request the device took: a transfer of no bytes sent nothing.
    [[nodiscard]] static Request Taken(int result);
    void removeEmptyMacAddress(std::uint16_t tag);
    [[nodiscard]] bool program(const std::vector<std::uint8_t>& bytes, std::shared_ptr<qx::sys::usb::Handle> dfuHandle,
                 qx::vorn::qx3::libfirmwareupdater::FileReader& fileReader, HandleLookupFunction lookupHandle,
                 const std::string& name);
    void requireHandle() const;
    // How many bytes the region takes: what read reads back, and on device type 3 no more
    // than the flash descriptor's size.
    [[nodiscard]] std::uint32_t writableSize();

    qx::sys::usb::Bus& m_bus;
    std::shared_ptr<qx::sys::usb::Handle> m_handle;
    std::map<std::uint16_t, std::vector<Value>> m_tlvs;
    infocommands::DeviceType m_deviceType;
};

} // namespace qx::vorn::qx3::mtt::upddata
