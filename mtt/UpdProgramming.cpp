/*
 * Collects UPD actions from text options into its settings and carries them out on a device
 * through UpdData; most setters check their text when called and mark that an action was given.
 * execute follows a fixed order: an erase programs an empty region first, then a USB serial and
 * any gamma curves go into one read, edit and write of the store, then EDID and the other store
 * edits go through updateUPD in a second read, edit and write, and last a gamma curve is selected.
 * The EDID comes from a file or from the device, is edited and checked before it is stored.
 * WriteUpd is a separate path that stores a given EDID and MAC addresses. A refused programming
 * mode becomes an exception everywhere except in WriteUpd, which returns false.
 */
#include "mtt/UpdProgramming.h"

#include "core/sys/display/EdidSerialiser.h"
#include "core/sys/display/edid.h"
#include "core/sys/libutils/Exception.h"
#include "core/sys/libutils/HexConversions.h"
#include "core/sys/libutils/StringUtils.h"
#include "firmwareupdater/FirmwareReader.h"
#include "mtt/EdidCommands.h"
#include "mtt/EdidUtils.h"
#include "mtt/GammaCurve.h"
#include "mtt/InfoCommands.h"
#include "mtt/UpdData.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iomanip>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace qx::vorn::qx3::mtt {

namespace {

using edidutils::EdidUtils;
using upddata::UpdData;

constexpr std::size_t MAC_ADDRESS_SIZE = 6;
// Eight hexadecimal digits fill 32 bits, so as32bitHex refuses a ninth significant digit.
constexpr std::size_t MAX_HEX_DIGITS = 8;
// The output whose configuration EDID deviceEdid reads when the region holds none.
constexpr std::uint32_t ACTIVE_OUTPUT = 0;
// Byte 126 of an EDID base block counts the extension blocks that follow it.
constexpr std::size_t EXTENSION_COUNT_OFFSET = 126;

// Six bytes are read from the address; a shorter vector would be read past its end.
void RequireMacAddress(const std::vector<std::uint8_t>& address) {
    if (address.size() < MAC_ADDRESS_SIZE) {
        throw std::runtime_error("ERROR: MAC address has " + std::to_string(address.size()) +
                                 " bytes (should be 6)");
    }
}

// The store reports a refusal only on standard output; an action list must not go on as
// if the region held what it meant to write.
void RequireWritten(bool written) {
    if (!written) {
        throw std::runtime_error("ERROR: The device refused UPD programming mode; the UPD region was not written");
    }
}

std::optional<std::uint8_t> HexDigitValue(char c) {
    // The cast to unsigned char keeps a negative char out of isxdigit, and HexCharToNibble only
    // ever sees characters isxdigit accepted.
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
        return std::nullopt;
    }
    return qx::sys::HexCharToNibble(c);
}

// Hexadecimal digit pairs once the colons are gone, at most six; the bytes not given stay 0.
std::optional<std::vector<std::uint8_t>> ParseMacAddress(const std::string& text) {
    // Colons may sit anywhere, since they are simply dropped: "01:23:45:67:89:ab" gives the 12
    // digits "0123456789ab" and the bytes 01 23 45 67 89 ab, while an odd digit count is refused.
    std::string digits;
    std::copy_if(text.begin(), text.end(), std::back_inserter(digits), [](char c) { return c != ':'; });
    if (digits.size() % 2 != 0 || digits.size() > 2 * MAC_ADDRESS_SIZE) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> address(MAC_ADDRESS_SIZE, 0);
    // Each pair fills the next byte from the front, so "0a1b" gives 0a 1b 00 00 00 00.
    for (std::size_t i = 0; i < digits.size() / 2; ++i) {
        const std::optional<std::uint8_t> high = HexDigitValue(digits[2 * i]);
        const std::optional<std::uint8_t> low = HexDigitValue(digits[2 * i + 1]);
        if (!high || !low) {
            return std::nullopt;
        }
        address[i] = static_cast<std::uint8_t>(*high << 4 | *low);
    }
    return address;
}

// The parts between colons; a colon at the very end adds no empty part.
std::vector<std::string> SplitAtColons(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // "2024:07" gives two parts and "2024:" gives one; ":07" gives an empty first part, and empty
    // text gives none.
    while (start < text.size()) {
        const std::size_t colon = text.find(':', start);
        if (colon == std::string::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    return parts;
}

// An optional sign and at least one digit, nothing else, within 32 bits.
std::optional<std::int32_t> ParseInt32(const std::string& text) {
    std::size_t i = 0;
    // The sign is remembered here and skipped just below; text that is empty or only a sign has no
    // digit and is refused.
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
        // Capping at INT32_MAX + 1 keeps a long digit string from overflowing the 64-bit sum, yet
        // still lets "-2147483648" through.
        if (value > static_cast<std::int64_t>(INT32_MAX) + 1) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    // A positive value of exactly INT32_MAX + 1, such as "2147483648", passed the cap above and is
    // refused only here.
    if (value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

void RequireGammaCurveIndex(int index) {
    // Casting to unsigned turns a negative index into a huge value, so one comparison refuses both
    // ends: -1 becomes 4294967295.
    if (static_cast<unsigned>(index) >= UpdSettingsStruct::GAMMA_CURVES) {
        throw std::runtime_error(qx::sys::stringprintf("Gamma curve index must be %d-%d, not %d", 0,
                                                       static_cast<int>(UpdSettingsStruct::GAMMA_CURVES) - 1, index));
    }
}

// A file whose EDID is cut, longer than an EDID can be, or damaged must not reach the
// device: the edits below would give a damaged base block a fresh checksum, and the store
// refuses to hand back an EDID of broken blocks once it is in the region.
void RequireWholeEdid(const std::vector<std::uint8_t>& edid, const std::string& fileName) {
    std::error_code error;
    const std::uintmax_t fileSize = std::filesystem::file_size(fileName, error);
    // When the file size cannot be read, the size falls back to the parsed length and only the
    // block-size check can refuse; otherwise a 300-byte file whose EDID parses to 256 bytes is
    // refused.
    const std::uintmax_t size = error ? edid.size() : fileSize;
    if (size != edid.size() || !EdidUtils::SizeIsValid(edid.size())) {
        throw std::runtime_error("ERROR: EDID file '" + fileName + "' holds " + std::to_string(size) +
                                 " bytes; an EDID is 1 to 8 whole blocks of 128 bytes");
    }
    if (!EdidUtils::HeaderIsValid(edid)) {
        throw std::runtime_error("ERROR: Invalid header in EDID file '" + fileName + "'");
    }
    // A count of 1 means two blocks, so 256 bytes must be present and a 128-byte file naming one
    // extension is refused.
    const std::size_t blocksNamed = 1 + edid[EXTENSION_COUNT_OFFSET];
    if (blocksNamed * EdidUtils::BLOCK_SIZE > edid.size()) {
        throw std::runtime_error("ERROR: EDID file '" + fileName + "' names " + std::to_string(blocksNamed - 1) +
                                 " extension blocks but holds " +
                                 std::to_string(edid.size() / EdidUtils::BLOCK_SIZE - 1));
    }
    if (!EdidUtils::CheckEdidChecksums(edid)) {
        throw std::runtime_error("ERROR: Invalid checksum in EDID file '" + fileName + "'");
    }
}

std::vector<std::uint8_t> ReadEdidFile(const std::string& fileName) {
    qx::sys::EDID edid;
    if (!qx::sys::EdidSerialiser::readFromFile(edid, fileName)) {
        throw std::runtime_error("Error opening EDID file");
    }
    const std::vector<std::uint8_t> raw = edid.getRawData();
    // Only the first getLength() bytes are kept; RequireWholeEdid then compares that count with
    // the size of the file.
    std::vector<std::uint8_t> bytes(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(edid.getLength()));
    RequireWholeEdid(bytes, fileName);
    return bytes;
}

// One character per byte: bytes from 0x80 up fall outside what a USB serial may hold.
std::wstring WidenBytes(const std::string& text) {
    std::wstring wide;
    // Going through unsigned char keeps a byte such as 0xE9 at 233 instead of sign-extending it
    // into a negative wchar_t.
    std::transform(text.begin(), text.end(), std::back_inserter(wide),
                   [](char c) { return static_cast<wchar_t>(static_cast<unsigned char>(c)); });
    return wide;
}

} // namespace

std::uint32_t as32bitHex(const std::string& text) {
    if (text.empty()) {
        throw std::runtime_error("No value given");
    }
    // Leading zeros do not count toward the eight digits: "0000000FF" gives 255, and all zeros
    // gives an empty loop and 0.
    const std::size_t firstSignificant = std::min(text.find_first_not_of('0'), text.size());
    std::uint32_t value = 0;
    for (std::size_t i = firstSignificant; i < text.size(); ++i) {
        // On the ninth significant digit, e.g. "123456789", the text is refused before the shift
        // could push bits out of 32.
        if (i - firstSignificant == MAX_HEX_DIGITS) {
            throw std::runtime_error("'" + text + "' is too big");
        }
        const std::optional<std::uint8_t> digit = HexDigitValue(text[i]);
        if (!digit) {
            throw std::runtime_error("'" + text + "' contains non-hexadecimal character '" + text[i] + "'");
        }
        value = value << 4 | *digit;
    }
    return value;
}

// Always throws, so a caller never goes on after it with a bad date.
void reportBadManufacturingDate(const std::string& text) {
    throw std::runtime_error("EDID manufacturing date '" + text +
                             "' should be YYYY:MM, with year 1990-2245, and week 0-255");
}

UpdProgramming::~UpdProgramming() = default;

void UpdProgramming::setErase() {
    // Every action setter but setEdidFilename raises actionsSpecified, so erase must come before
    // them; it may still follow a file name.
    if (settings.actionsSpecified) {
        throw std::runtime_error("Specifying erase after other UPD actions is not allowed");
    }
    settings.erase = true;
}

void UpdProgramming::setUsbSerialNumber(const std::string& serial) {
    if (serial.empty()) {
        throw std::runtime_error("USB serial number may not be empty");
    }
    settings.usbSerialNumber = serial;
    settings.actionsSpecified = true;
}

void UpdProgramming::setEdidSerialNumber(const std::string& hexText) {
    try {
        // Any runtime_error from the parse is rethrown with the usage rule in front, and the flags
        // below are raised only after a successful parse.
        settings.edidSerialNumber = as32bitHex(hexText);
    } catch (const std::runtime_error&) {
        throw std::runtime_error("EDID serial number must be a 32-bit hex value with no leading 0x: " +
                                 qx::sys::describeException());
    }
    settings.edidSerialNumberSet = true;
    settings.actionsSpecified = true;
}

void UpdProgramming::setEdidSerialString(const std::string& text) {
    if (text.empty() || text.size() > EDID_SERIAL_STRING_MAX) {
        throw std::runtime_error("EDID serial string must be 1-13 characters long, not " +
                                 std::to_string(text.size()));
    }
    settings.edidSerialString = text;
    settings.edidSerialStringSet = true;
    settings.actionsSpecified = true;
}

void UpdProgramming::setEdidManufacturingDate(const std::string& text) {
    // "2024:07:01" splits into three parts and is refused; the second part is taken as a week, not
    // a month.
    const std::vector<std::string> parts = SplitAtColons(text);
    if (parts.size() != 2) {
        reportBadManufacturingDate(text);
    }
    const std::optional<std::int32_t> year = ParseInt32(parts[0]);
    const std::optional<std::int32_t> week = ParseInt32(parts[1]);
    if (!year || !week || *year < FIRST_MANUFACTURING_YEAR || *year > LAST_MANUFACTURING_YEAR || *week < 0 ||
        *week > LAST_MANUFACTURING_WEEK) {
        reportBadManufacturingDate(text);
    }
    settings.manufacturingYear = *year;
    settings.manufacturingWeek = static_cast<std::uint8_t>(*week);
    settings.manufacturingDateSet = true;
    settings.actionsSpecified = true;
}

void UpdProgramming::setEdidFilename(const std::string& fileName) {
    if (fileName.empty()) {
        throw std::runtime_error("Invalid file name");
    }
    // Raises no actionsSpecified, so a later erase is still allowed, but needsUpdUpdate still
    // counts the file.
    settings.edidFilename = fileName;
    settings.edidFilenameSet = true;
}

void UpdProgramming::setMacAddressData(const std::string& text, int index) {
    if (text.size() != MAC_ADDRESS_TEXT_LENGTH) {
        throw std::runtime_error("MAC address must be " + std::to_string(MAC_ADDRESS_TEXT_LENGTH) +
                                 " characters long, not " + std::to_string(text.size()));
    }
    // Index 0 picks the first address and any other index the second.
    std::vector<std::uint8_t>& address = index == 0 ? settings.macAddress0 : settings.macAddress1;
    std::optional<std::vector<std::uint8_t>> parsed = ParseMacAddress(text);
    if (!parsed) {
        // A refused text empties the stored bytes but leaves the Set flag as an earlier call left
        // it; the empty check in applyToStore is what then keeps the region's address.
        address.clear();
        throw std::runtime_error("Invalid MAC address");
    }
    address = std::move(*parsed);
    (index == 0 ? settings.macAddress0Set : settings.macAddress1Set) = true;
    settings.actionsSpecified = true;
}

// Only the first address's flag drops; its bytes stay in settings, and applyToStore ignores them.
void UpdProgramming::clrMacAddressData() { settings.macAddress0Set = false; }

void UpdProgramming::setGammaCurveData(int index, const std::string& csvText) {
    RequireGammaCurveIndex(index);
    // The CSV text is kept as given and parsed only by setLut during execute, so a malformed table
    // is reported then.
    settings.gammaCurveData[static_cast<std::size_t>(index)] = csvText;
    settings.gammaCurveDataSet = true;
    settings.actionsSpecified = true;
}

void UpdProgramming::setCurrentGammaCurve(int index) {
    RequireGammaCurveIndex(index);
    // An index chosen here wins over the lowest loaded curve when execute selects one.
    currentGammaCurve = static_cast<std::uint8_t>(index);
    settings.actionsSpecified = true;
}

void UpdProgramming::setApplicationKey(std::uint16_t key) {
    applicationKey = key;
    applicationKeySet = true;
    settings.actionsSpecified = true;
}

void UpdProgramming::setVendorVcp(std::uint16_t code, std::uint16_t value) {
    // The code's range is checked only by UpdData::setVendorVcp during execute, which throws
    // std::out_of_range there.
    vendorVcpCode = code;
    vendorVcpValue = value;
    vendorVcpSet = true;
    settings.actionsSpecified = true;
}

void UpdProgramming::eraseVendorVcps() {
    eraseVendorVcpsSet = true;
    settings.actionsSpecified = true;
}

std::string UpdProgramming::toString() const {
    std::ostringstream text;
    if (settings.erase) {
        text << " erase";
    }
    if (!settings.usbSerialNumber.empty()) {
        text << " -s " << settings.usbSerialNumber;
    }
    if (settings.edidSerialNumberSet) {
        // The stream stays in hexadecimal for every number after this one.
        text << " -n " << std::hex << settings.edidSerialNumber;
    }
    if (settings.edidSerialStringSet) {
        text << " -x " << settings.edidSerialString;
    }
    if (settings.manufacturingDateSet) {
        // Year 2024 and week 7 print as "2024:07"; after an EDID serial number the same year
        // prints as "07e8".
        text << " -d " << std::setfill('0') << std::setw(4) << settings.manufacturingYear << ':' << std::setw(2)
             << static_cast<unsigned>(settings.manufacturingWeek);
    }
    if (settings.gammaCurveDataSet) {
        for (std::size_t curve = 0; curve < settings.gammaCurveData.size(); ++curve) {
            if (!settings.gammaCurveData[curve].empty()) {
                // Only the curve index is named; the CSV contents take no part in the text.
                text << " gamma load " << curve << " <filename>";
            }
        }
    }
    if (currentGammaCurve != NO_GAMMA_CURVE) {
        text << " gamma use " << static_cast<unsigned>(currentGammaCurve);
    }
    if (vendorVcpSet) {
        text << " vcpVendor " << vendorVcpCode << ' ' << vendorVcpValue;
    }
    return text.str();
}

// Equality goes by toString, so settings it leaves out (MAC addresses, EDID file, application key,
// vendor VCP erase, CSV contents) never make two objects differ.
bool operator==(const UpdProgramming& a, const UpdProgramming& b) { return a.toString() == b.toString(); }

int UpdProgramming::execute(qx::sys::usb::Bus& bus, std::shared_ptr<qx::sys::usb::Handle> handle,
                            std::shared_ptr<qx::sys::usb::Handle> dfuHandle, HandleLookupFunction lookupHandle,
                            const std::string& name) {
    UpdData upd(bus, handle);
    // Not needed for a decision; a device that cannot answer it stops the list before the
    // region is touched.
    (void)infocommands::GetDeviceType(handle);
    libfirmwareupdater::FirmwareReader reader;

    if (settings.erase) {
        // clear leaves the store alone, but the read below then sees the emptied region, so later
        // writes build on nothing.
        RequireWritten(upd.clear(dfuHandle, reader, lookupHandle, name));
    }
    std::uint8_t lowestCurveLoaded = NO_GAMMA_CURVE;
    if (!settings.usbSerialNumber.empty() || settings.gammaCurveDataSet) {
        // Serial and curves share one read and one write, so the region is programmed once for
        // both.
        upd.read();
        if (!settings.usbSerialNumber.empty()) {
            // Windows rules are forced with language 0x409, so any byte above 127 in the serial is
            // refused.
            upd.setUsbSerialString(WidenBytes(settings.usbSerialNumber), UpdData::WINDOWS_LANGUAGE_ID, true);
        }
        if (settings.gammaCurveDataSet) {
            lowestCurveLoaded = loadGammaCurves(upd);
        }
        RequireWritten(upd.write(dfuHandle, reader, lookupHandle, name));
    }
    // updateUPD reads the region afresh, so it keeps what the write above just put there.
    if (needsUpdUpdate() && !updateUPD(bus, handle, dfuHandle, reader, lookupHandle, name)) {
        throw std::runtime_error("Failed to update Embedded EDID - check supplied parameters");
    }
    // An explicit choice wins; otherwise, loading curves 2 and 4 selects curve 2.
    const std::uint8_t selected = currentGammaCurve != NO_GAMMA_CURVE ? currentGammaCurve : lowestCurveLoaded;
    if (selected != NO_GAMMA_CURVE) {
        GammaCurve::ChangeCurrentGammaCurveIndex(handle, selected);
    }
    return 0;
}

std::uint8_t UpdProgramming::loadGammaCurves(UpdData& upd) const {
    std::uint8_t lowest = NO_GAMMA_CURVE;
    for (std::uint8_t curve = 0; curve < settings.gammaCurveData.size(); ++curve) {
        if (settings.gammaCurveData[curve].empty()) {
            continue;
        }
        std::istringstream csv(settings.gammaCurveData[curve]);
        try {
            // A failing curve stops execute before write, so curves this loop already set never
            // reach the region.
            upd.setLut(csv, curve);
        } catch (const std::runtime_error&) {
            throw std::runtime_error("Error setting gamma curve " + std::to_string(curve) + ": " +
                                     qx::sys::describeException());
        }
        lowest = std::min(lowest, curve);
    }
    return lowest;
}

bool UpdProgramming::needsUpdUpdate() const {
    // The actions updateUPD applies; the USB serial and gamma curves are written by the first pass
    // in execute instead.
    return settings.edidSerialNumberSet || settings.edidSerialStringSet || settings.manufacturingDateSet ||
           settings.macAddress0Set || settings.macAddress1Set || settings.edidFilenameSet || applicationKeySet ||
           vendorVcpSet || eraseVendorVcpsSet;
}

bool UpdProgramming::updateUPD(qx::sys::usb::Bus& bus, std::shared_ptr<qx::sys::usb::Handle> handle,
                               std::shared_ptr<qx::sys::usb::Handle> dfuHandle,
                               qx::vorn::qx3::libfirmwareupdater::FileReader& fileReader,
                               HandleLookupFunction lookupHandle, const std::string& name) {
    std::vector<std::uint8_t> edid =
        settings.edidFilenameSet ? ReadEdidFile(settings.edidFilename) : deviceEdid(bus, handle);
    // The first edit that fails returns false, and execute turns that into its own error; the
    // edited copy is discarded.
    if (!editEdid(edid)) {
        return false;
    }
    // An empty EDID is passed on unchecked and is then left out of the store by applyToStore.
    if (!edid.empty() && !EdidUtils::CheckEdidChecksums(edid)) {
        throw std::runtime_error("ERROR: Internal error - EDID validation failure");
    }
    // Every action that brings the list here writes the region.
    if (!needsUpdUpdate()) {
        return true;
    }
    // A fresh store reads the region, including anything execute's first pass wrote.
    UpdData upd(bus, handle);
    upd.read();
    applyToStore(upd, edid);
    RequireWritten(upd.write(std::move(dfuHandle), fileReader, std::move(lookupHandle), name));
    return true;
}

std::vector<std::uint8_t> UpdProgramming::deviceEdid(qx::sys::usb::Bus& bus,
                                                     const std::shared_ptr<qx::sys::usb::Handle>& handle) {
    std::vector<std::uint8_t> edid;
    edidcommands::GetUpdEDID(bus, handle, edid);
    // Only type 0 devices report their configuration EDID when the region holds none.
    if (infocommands::GetDeviceType(handle) == infocommands::DeviceType::Type0 && edid.empty()) {
        edidcommands::GetConfigEDID(handle, edid, ACTIVE_OUTPUT);
    }
    return edid;
}

bool UpdProgramming::editEdid(std::vector<std::uint8_t>& edid) const {
    // Edits run serial number, serial string, then date, each on the same local copy.
    if (settings.edidSerialNumberSet && !EdidUtils::SetSerialNumber(edid, settings.edidSerialNumber)) {
        return false;
    }
    if (settings.edidSerialStringSet && !EdidUtils::SetSerialString(edid, settings.edidSerialString)) {
        return false;
    }
    return !settings.manufacturingDateSet ||
           EdidUtils::SetManufacturingDate(edid, settings.manufacturingWeek,
                                           static_cast<std::uint32_t>(settings.manufacturingYear));
}

// A MAC address is written only while its flag says the caller gave it: a withdrawn
// address, or one whose text was refused, keeps what the region holds.
void UpdProgramming::applyToStore(UpdData& upd, const std::vector<std::uint8_t>& edid) const {
    // setEdid with an empty vector would erase the stored EDID; skipping it keeps the region's
    // EDID when neither file nor device gave one.
    if (!edid.empty()) {
        upd.setEdid(edid);
    }
    if (settings.macAddress0Set && !settings.macAddress0.empty()) {
        upd.setMacAddr(settings.macAddress0.data(), 0);
    }
    if (settings.macAddress1Set && !settings.macAddress1.empty()) {
        upd.setMacAddr(settings.macAddress1.data(), 1);
    }
    if (applicationKeySet) {
        upd.setApplicationKey(applicationKey);
    }
    if (vendorVcpSet) {
        upd.setVendorVcp(vendorVcpCode, vendorVcpValue);
    }
    // After the VCP value, which it therefore clears.
    if (eraseVendorVcpsSet) {
        upd.eraseVendorVcpData();
    }
}

bool UpdProgramming::WriteUpd(qx::sys::usb::Bus& bus, std::shared_ptr<qx::sys::usb::Handle> handle,
                              std::shared_ptr<qx::sys::usb::Handle> dfuHandle,
                              qx::vorn::qx3::libfirmwareupdater::FileReader& fileReader,
                              HandleLookupFunction lookupHandle, const std::string& name,
                              const std::vector<std::uint8_t>& edid, const std::vector<std::uint8_t>& macAddress0,
                              const std::vector<std::uint8_t>& macAddress1) {
    UpdData upd(bus, handle);
    upd.read();
    // Unlike applyToStore, the EDID is passed even when empty, which removes the stored one.
    upd.setEdid(edid);
    if (!macAddress0.empty()) {
        // setMacAddr reads six bytes from the pointer, so a shorter vector must be refused first.
        RequireMacAddress(macAddress0);
        upd.setMacAddr(macAddress0.data(), 0);
    }
    // The second address is stored only on device type 3; on other types it is ignored without an
    // error.
    if (infocommands::GetDeviceType(handle) == infocommands::DeviceType::Type3 && !macAddress1.empty()) {
        RequireMacAddress(macAddress1);
        upd.setMacAddr(macAddress1.data(), 1);
    }
    // The write result is returned as is, so a refused programming mode reaches the caller as
    // false rather than as an exception.
    return upd.write(std::move(dfuHandle), fileReader, std::move(lookupHandle), name);
}

} // namespace qx::vorn::qx3::mtt
