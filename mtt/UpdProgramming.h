#pragma once

// Actions on the UPD region of a device in maintenance mode: an operator's list of
// validated edits (erase, USB serial number, EDID identity, an EDID from a file, MAC
// addresses, gamma curves, application key, vendor VCP values), executed against one
// device.

#include "mtt/FlashProgramming.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx::vorn::qx3::mtt::upddata {
class UpdData;
}

namespace qx::vorn::qx3::mtt {

struct UpdSettingsStruct {
    static constexpr std::size_t GAMMA_CURVES = 5;

    bool erase = false;
    // Set by every action except erase, the EDID file name and withdrawing the first MAC
    // address; once set, erase is refused.
    bool actionsSpecified = false;
    std::string usbSerialNumber;
    bool edidSerialNumberSet = false;
    std::string edidFilename;
    bool edidFilenameSet = false;
    std::uint32_t edidSerialNumber = 0;
    bool macAddress0Set = false;
    bool macAddress1Set = false;
    bool edidSerialStringSet = false;
    std::string edidSerialString;
    bool manufacturingDateSet = false;
    std::int32_t manufacturingYear = 0;
    std::uint8_t manufacturingWeek = 0;
    bool gammaCurveDataSet = false;
    // CSV text of curves 0 to 4 (not file names); empty when not given.
    std::array<std::string, GAMMA_CURVES> gammaCurveData;
    std::vector<std::uint8_t> macAddress0;
    std::vector<std::uint8_t> macAddress1;
};

// Up to eight hexadecimal digits of either case after any number of leading zeros; no
// "0x". Throws std::runtime_error naming the text otherwise.
[[nodiscard]] std::uint32_t as32bitHex(const std::string& text);
// Throws the refusal of a manufacturing date text.
[[noreturn]] void reportBadManufacturingDate(const std::string& text);

class UpdProgramming {
public:
    static constexpr std::uint8_t NO_GAMMA_CURVE = 255;
    static constexpr std::size_t MAC_ADDRESS_TEXT_LENGTH = 17;
    static constexpr std::size_t EDID_SERIAL_STRING_MAX = 13;
    static constexpr std::int32_t FIRST_MANUFACTURING_YEAR = 1990;
    static constexpr std::int32_t LAST_MANUFACTURING_YEAR = 2245;
    static constexpr std::int32_t LAST_MANUFACTURING_WEEK = 255;

    UpdProgramming() = default;
    virtual ~UpdProgramming();
    UpdProgramming(const UpdProgramming&) = default;
    UpdProgramming& operator=(const UpdProgramming&) = default;

    // Each setter throws std::runtime_error with the reason when it refuses its value, and
    // then keeps the earlier one (but see setMacAddressData).
    // Only before any other action (an EDID file name aside).
    void setErase();
    void setUsbSerialNumber(const std::string& serial);
    void setEdidSerialNumber(const std::string& hexText);
    void setEdidSerialString(const std::string& text);
    // "year:week", year 1990-2245, week 0-255.
    void setEdidManufacturingDate(const std::string& text);
    // A binary EDID file, read when the list is executed.
    void setEdidFilename(const std::string& fileName);
    // Six hexadecimal byte pairs in 17 characters, colons anywhere. Index 0 the first
    // address, any other the second. A text of the right length that does not parse
    // empties that address.
    void setMacAddressData(const std::string& text, int index);
    // Withdraws the first address: it is not written.
    void clrMacAddressData();
    void setGammaCurveData(int index, const std::string& csvText);
    void setCurrentGammaCurve(int index);
    void setApplicationKey(std::uint16_t key);
    // The code is checked (0xE0..0xFF) when the list is executed.
    void setVendorVcp(std::uint16_t code, std::uint16_t value);
    void eraseVendorVcps();

    // Runs the actions in a fixed order (erase; USB serial and gamma curves; EDID, MAC
    // addresses, key and VCP values; gamma selection), each that writes programming the
    // whole region. 0 when every action ran; the first failure throws, and what earlier
    // steps programmed stays on the device. The list itself is not changed.
    virtual int execute(qx::sys::usb::Bus& bus, std::shared_ptr<qx::sys::usb::Handle> handle,
                        std::shared_ptr<qx::sys::usb::Handle> dfuHandle, HandleLookupFunction lookupHandle,
                        const std::string& name);
    // The EDID edits (on the file's EDID, else the UPD EDID, else on device type 0 the
    // configuration EDID of output 0), then the MAC addresses, key and VCP values, written
    // in one go. False, with nothing written, when an EDID edit cannot be made (no EDID).
    [[nodiscard]] bool updateUPD(qx::sys::usb::Bus& bus, std::shared_ptr<qx::sys::usb::Handle> handle,
                                 std::shared_ptr<qx::sys::usb::Handle> dfuHandle,
                                 qx::vorn::qx3::libfirmwareupdater::FileReader& fileReader,
                                 HandleLookupFunction lookupHandle, const std::string& name);

    // The actions that identify the list (not the MAC addresses, EDID file, key, VCP
    // erasure or the curves' contents); after an EDID serial number every number is in
    // lower-case hexadecimal.
    [[nodiscard]] std::string toString() const;
    // Equal text forms.
    friend bool operator==(const UpdProgramming& a, const UpdProgramming& b);

    // Stores `edid` (an empty one removes the stored EDID) and the MAC addresses given
    // (six bytes each; an empty vector keeps the stored address) into the UPD region. Only
    // device type 3 keeps a second address. False when the device refused the programming
    // mode (reported on standard output, nothing written).
    [[nodiscard]] static bool WriteUpd(qx::sys::usb::Bus& bus, std::shared_ptr<qx::sys::usb::Handle> handle,
                         std::shared_ptr<qx::sys::usb::Handle> dfuHandle,
                         qx::vorn::qx3::libfirmwareupdater::FileReader& fileReader, HandleLookupFunction lookupHandle,
                         const std::string& name, const std::vector<std::uint8_t>& edid,
                         const std::vector<std::uint8_t>& macAddress0, const std::vector<std::uint8_t>& macAddress1);

private:
    [[nodiscard]] bool needsUpdUpdate() const;
    [[nodiscard]] std::uint8_t loadGammaCurves(upddata::UpdData& upd) const;
    // The UPD EDID, else on device type 0 the configuration EDID of output 0; may be empty.
    [[nodiscard]] static std::vector<std::uint8_t> deviceEdid(qx::sys::usb::Bus& bus,
                                                              const std::shared_ptr<qx::sys::usb::Handle>& handle);
    // False when an edit is asked for and cannot be made.
    [[nodiscard]] bool editEdid(std::vector<std::uint8_t>& edid) const;
    void applyToStore(upddata::UpdData& upd, const std::vector<std::uint8_t>& edid) const;

    UpdSettingsStruct settings;
    std::uint8_t currentGammaCurve = NO_GAMMA_CURVE;
    bool applicationKeySet = false;
    std::uint16_t applicationKey = 0;
    bool vendorVcpSet = false;
    std::uint16_t vendorVcpCode = 0;
    std::uint16_t vendorVcpValue = 0;
    bool eraseVendorVcpsSet = false;
};

} // namespace qx::vorn::qx3::mtt
