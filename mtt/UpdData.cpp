#include "mtt/UpdData.h"

#include "core/sys/libutils/Clock.h"
#include "core/sys/libutils/StringUtils.h"
#include "mtt/EdidUtils.h"
#include "mtt/InfoResults.h"
#include "mtt/Labels.h"
#include "mtt/LittleEndian.h"
#include "mtt/RawFlashReader.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <stdexcept>

namespace qx::vorn::qx3::mtt::upddata {

namespace {

namespace config = qx::qx3arc::config;
using edidutils::EdidUtils;
using infocommands::RESULT_FLASH_DESCRIPTOR;
using infocommands::RESULT_RAW_FLASH;
using qx::modular::mtt::BLOCK_HEADER_SIZE;

constexpr std::size_t FLASH_DESCRIPTOR_SIZE = 12;
// The flash bytes that one result transfer carries besides its block header.
constexpr std::uint32_t PIECE_SIZE = RawFlashDataResults::MAX_DATA;
constexpr std::size_t RECORD_HEADER_SIZE = 4;
constexpr std::size_t MAC_ADDRESS_SIZE = 6;
constexpr std::size_t VENDOR_VCP_MASK_OFFSET = 64;
constexpr std::size_t VENDOR_VCP_SIZE = 68;
constexpr std::size_t GAMMA_VALUE_SIZE = 2 + 3 * 2 * UpdData::GAMMA_ENTRIES;
constexpr char CSV_SEPARATORS[] = " ,\t";

// Tags in the order they are written back.
constexpr std::array<std::uint16_t, 7> WRITTEN_TAGS{
    config::tag_UpdUsbDeviceSerial, config::tag_UpdMacAddress0,    config::tag_UpdEdid,
    config::tag_UpdGammaCurve,      config::tag_UpdApplicationKey, config::tag_UpdMacAddress1,
    config::tag_UpdVendorVcp,
};

// The record length written for a value of the tag; throws for a tag the region does not know.
std::size_t RecordLength(std::uint16_t tag, std::size_t valueSize) {
    switch (tag) {
    case config::tag_UpdUsbDeviceSerial:
        return std::min<std::size_t>(valueSize, 250);
    case config::tag_UpdEdid:
        return std::min<std::size_t>(valueSize, 1026);
    case config::tag_UpdGammaCurve:
        return GAMMA_VALUE_SIZE;
    case config::tag_UpdApplicationKey:
        return 2;
    case config::tag_UpdMacAddress0:
    case config::tag_UpdMacAddress1:
        return MAC_ADDRESS_SIZE;
    case config::tag_UpdVendorVcp:
        return VENDOR_VCP_SIZE;
    default:
        throw std::runtime_error("Unrecognized tag");
    }
}

void AppendLe16(std::vector<std::uint8_t>& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

bool IsWindowsSerialCharacter(wchar_t character) {
    return character >= 32 && character <= 127 && character != L',';
}

// A digits-only token as a 10-bit channel value; stops early so that no length of
// digits can wrap around into range.
std::uint16_t ParseChannel(const std::string& token) {
    if (token.empty() || !std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw std::runtime_error("Invalid characters found in .csv file.");
    }
    unsigned value = 0;
    for (char digit : token) {
        value = value * 10 + static_cast<unsigned>(digit - '0');
        if (value > UpdData::GAMMA_MAX_VALUE) {
            throw std::runtime_error("Invalid value found in .csv file. Numbers should be 10-bit (0-1023)");
        }
    }
    return static_cast<std::uint16_t>(value);
}

std::array<std::uint16_t, 3> ParseCsvLine(const std::string& line) {
    std::vector<std::string> tokens;
    if (qx::sys::tokenize(line, tokens, CSV_SEPARATORS) != 3) {
        throw std::runtime_error("Incorrect number of colour channels found on line in .csv file.");
    }
    return {ParseChannel(tokens[0]), ParseChannel(tokens[1]), ParseChannel(tokens[2])};
}

// 0, the curve index, then the red, green and blue tables, each 256 u16 LE values.
std::vector<std::uint8_t> GammaCurveValue(const std::vector<std::string>& lines, std::uint8_t index) {
    std::vector<std::uint8_t> value(GAMMA_VALUE_SIZE, 0);
    value[1] = index;
    for (std::size_t i = 0; i < UpdData::GAMMA_ENTRIES; ++i) {
        const std::array<std::uint16_t, 3> channels = ParseCsvLine(lines[i]);
        for (std::size_t channel = 0; channel < channels.size(); ++channel) {
            WriteLe16(&value[2 + 2 * (channel * UpdData::GAMMA_ENTRIES + i)], channels[channel]);
        }
    }
    return value;
}

} // namespace

UpdData::UpdData(qx::sys::usb::Bus& bus, std::shared_ptr<qx::sys::usb::Handle> handle)
    : m_bus(bus), m_handle(std::move(handle)),
      m_deviceType(m_handle ? infocommands::GetDeviceType(m_handle) : infocommands::DeviceType::Type0) {}

void UpdData::requireHandle() const {
    if (!m_handle) {
        throw std::runtime_error(labels::ErrorMsgInvalidMttDevice);
    }
}

void UpdData::read() {
    requireHandle();
    std::vector<std::uint8_t> image;
    image.reserve(REGION_SIZE);
    for (std::uint8_t chunk = 0; chunk < CHUNK_COUNT; ++chunk) {
        readRawUpdDataChunk(image, chunk);
    }
    tlvsDecode(image);
    // An all-zero MAC address stands for none.
    removeEmptyMacAddress(config::tag_UpdMacAddress0);
    removeEmptyMacAddress(config::tag_UpdMacAddress1);
}

void UpdData::removeEmptyMacAddress(std::uint16_t tag) {
    const auto found = m_tlvs.find(tag);
    if (found == m_tlvs.end()) {
        return;
    }
    const std::vector<Value>& values = found->second;
    if (values.empty() || std::all_of(values.front().begin(), values.front().end(), [](auto b) { return b == 0; })) {
        m_tlvs.erase(found);
    }
}

// A chunk is read in pieces that fit one result transfer each (libusb on Linux refuses
// control transfers of more than 4096 data bytes): the chunk contributes either all of
// its 4096 flash bytes or, when a request reports that nothing was sent, none of them.
// Records cross chunk ends, so a partial chunk would shift every later record.
void UpdData::readRawUpdDataChunk(std::vector<std::uint8_t>& image, std::uint8_t chunk) {
    ChunkAddresses addresses = chunkAddresses(chunk);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(CHUNK_SIZE);
    for (std::uint32_t offset = 0; offset < CHUNK_SIZE;) {
        const auto count = static_cast<std::uint16_t>(std::min<std::uint32_t>(CHUNK_SIZE - offset, PIECE_SIZE));
        const Request request = sendReadRawFlashData(addresses, offset, count);
        if (request == Request::NotSent) {
            return;
        }
        getReadRawFlashData(bytes, count, request == Request::Refused);
        offset += count;
    }
    image.insert(image.end(), bytes.begin(), bytes.end());
}

UpdData::ChunkAddresses UpdData::chunkAddresses(std::uint8_t chunk) {
    const std::uint32_t offset = CHUNK_SIZE * chunk;
    if (m_deviceType != infocommands::DeviceType::Type3) {
        return {FIXED_ADDRESS + offset, ALTERNATE_ADDRESS + offset};
    }
    const auto [start, size] = getFlashDescriptor();
    if (offset > size) {
        throw std::runtime_error("ERROR: Tried to read outside upd data.");
    }
    return {start + offset, std::nullopt};
}

UpdData::Request UpdData::sendReadRawFlashData(ChunkAddresses& addresses, std::uint32_t offset,
                                                std::uint16_t count) {
    if (m_deviceType == infocommands::DeviceType::Type3) {
        return sendReadRawFlashDataAtAddress(addresses.start + offset, count);
    }
    return sendReadRawFlashDataAtFixedAddress(addresses, offset, count);
}

std::pair<std::uint32_t, std::uint32_t> UpdData::getFlashDescriptor() {
    std::array<std::uint8_t, FLASH_DESCRIPTOR_SIZE> descriptor{};
    const int received = infocommands::UsbGetResult(m_handle, RESULT_FLASH_DESCRIPTOR, descriptor.data(),
                                                    static_cast<std::uint16_t>(descriptor.size()), true,
                                                    labels::ErrorMsgUsbGetResultFailed);
    infocommands::RequireReply(received, descriptor.size(), labels::ErrorMsgUsbGetResultFailed);
    return {ReadLe32(&descriptor[4]), ReadLe32(&descriptor[8])};
}

int UpdData::sendReadCommand(std::uint32_t address, std::uint16_t count) {
    const auto command = RawFlashReadCommand(address, count);
    return infocommands::UsbSendCmd(m_handle, command.data(), static_cast<std::uint16_t>(command.size()), false,
                                    labels::ErrorMsgUsbSendCmdFailed);
}

UpdData::Request UpdData::Taken(int result) {
    return result == 0 ? Request::NotSent : Request::Sent;
}

UpdData::Request UpdData::sendReadRawFlashDataAtAddress(std::uint32_t address, std::uint16_t count) {
    // A refused request is still answered for: the result read follows and fails.
    const int result = sendReadCommand(address, count);
    return result < 0 ? Request::Refused : Taken(result);
}

// The first piece decides where the whole chunk is read; a later piece is never moved, so
// a chunk never joins bytes of the two regions.
UpdData::Request UpdData::sendReadRawFlashDataAtFixedAddress(ChunkAddresses& addresses, std::uint32_t offset,
                                                             std::uint16_t count) {
    int result = sendReadCommand(addresses.start + offset, count);
    if (result < 0 && addresses.alternate) {
        addresses.start = *addresses.alternate;
        result = sendReadCommand(addresses.start + offset, count);
    }
    addresses.alternate.reset();
    if (result < 0) {
        throw std::runtime_error(labels::ErrorMsgUsbSendCmdFailed);
    }
    return Taken(result);
}

// An answer that does not carry the bytes asked for is firmware that frames it otherwise:
// its bytes cannot be placed in the image.
void UpdData::getReadRawFlashData(std::vector<std::uint8_t>& image, std::uint16_t count, bool refused) {
    std::vector<std::uint8_t> answer(BLOCK_HEADER_SIZE + count, 0);
    WriteLe16(&answer[0], RESULT_RAW_FLASH);
    WriteLe16(&answer[2], count);
    const int received = infocommands::UsbGetResult(m_handle, RESULT_RAW_FLASH, answer.data(),
                                                    static_cast<std::uint16_t>(answer.size()), true,
                                                    labels::ErrorMsgUsbGetResultFailed);
    // Whatever answers a refused request belongs to the request before it, which asked for
    // at least as many bytes elsewhere: it would pass for this piece.
    if (refused) {
        throw std::runtime_error(labels::ErrorMsgUsbGetResultFailed);
    }
    if (!RawFlashAnswerHolds(answer, received, count)) {
        throw std::runtime_error("ERROR: Device firmware is too old for this tool to read UPD");
    }
    image.insert(image.end(), answer.begin() + BLOCK_HEADER_SIZE, answer.begin() + BLOCK_HEADER_SIZE + count);
}

void UpdData::tlvsDecode(const std::vector<std::uint8_t>& image) {
    m_tlvs.clear();
    for (std::size_t p = RECORD_HEADER_SIZE; p < image.size();) {
        const std::uint16_t tag = ReadLe16(&image[p - 4]);
        if (tag == 0) {
            break;
        }
        const std::uint16_t length = ReadLe16(&image[p - 2]);
        if (p + length < image.size()) {
            m_tlvs[tag].emplace_back(image.begin() + static_cast<std::ptrdiff_t>(p),
                                     image.begin() + static_cast<std::ptrdiff_t>(p + length));
        }
        p += length + length % 2 + RECORD_HEADER_SIZE;
    }
}

void UpdData::tlvEncode(std::uint16_t tag, std::vector<std::uint8_t>& output) const {
    const auto found = m_tlvs.find(tag);
    if (found == m_tlvs.end()) {
        return;
    }
    for (const Value& value : found->second) {
        if (value.empty()) {
            continue;
        }
        const std::size_t length = RecordLength(tag, value.size());
        AppendLe16(output, tag);
        AppendLe16(output, static_cast<std::uint16_t>(length));
        // A device may have stored a value longer than its record can describe; the
        // header's length is what the next record's position follows from.
        const std::size_t copied = std::min(value.size(), length);
        output.insert(output.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(copied));
        output.insert(output.end(), length + length % 2 - copied, 0);
    }
}

void UpdData::tlvTerminate(std::vector<std::uint8_t>& output) {
    output.insert(output.end(), RECORD_HEADER_SIZE, 0);
}

bool UpdData::write(std::shared_ptr<qx::sys::usb::Handle> dfuHandle,
                    qx::vorn::qx3::libfirmwareupdater::FileReader& fileReader, HandleLookupFunction lookupHandle,
                    std::string name) {
    requireHandle();
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t tag : WRITTEN_TAGS) {
        tlvEncode(tag, bytes);
    }
    tlvTerminate(bytes);
    return program(bytes, std::move(dfuHandle), fileReader, std::move(lookupHandle), name);
}

bool UpdData::clear(std::shared_ptr<qx::sys::usb::Handle> dfuHandle,
                    qx::vorn::qx3::libfirmwareupdater::FileReader& fileReader, HandleLookupFunction lookupHandle,
                    std::string name) {
    requireHandle();
    std::vector<std::uint8_t> bytes;
    tlvTerminate(bytes);
    return program(bytes, std::move(dfuHandle), fileReader, std::move(lookupHandle), name);
}

bool UpdData::program(const std::vector<std::uint8_t>& bytes, std::shared_ptr<qx::sys::usb::Handle> dfuHandle,
                      qx::vorn::qx3::libfirmwareupdater::FileReader& fileReader, HandleLookupFunction lookupHandle,
                      const std::string& name) {
    // The flash after the region belongs to something else.
    const std::uint32_t regionSize = writableSize();
    if (bytes.size() > regionSize) {
        throw std::runtime_error(qx::sys::stringprintf(
            "ERROR: UPD data of %zu bytes does not fit the %u-byte UPD region; nothing was written", bytes.size(),
            regionSize));
    }
    FlashProgramming programming(m_bus, m_handle, std::move(dfuHandle), fileReader, std::move(lookupHandle), name,
                                 std::cout, qx::sys::DefaultClock());
    return programming.programUpd(bytes);
}

// A descriptor may name more than read takes back (an erased one names 4 GiB): the records
// written past the 16 KiB that read takes would be gone at the next read and write.
std::uint32_t UpdData::writableSize() {
    if (m_deviceType != infocommands::DeviceType::Type3) {
        return REGION_SIZE;
    }
    return std::min(getFlashDescriptor().second, REGION_SIZE);
}

void UpdData::getEdid(std::vector<std::uint8_t>& edid) {
    const auto found = m_tlvs.find(config::tag_UpdEdid);
    if (found == m_tlvs.end() || found->second.empty()) {
        return;
    }
    const Value& value = found->second.front();
    const std::vector<std::uint8_t> stored(value.empty() ? value.end() : value.begin() + 1, value.end());
    if (stored.size() > MAX_EDID_SIZE) {
        throw std::runtime_error("ERROR: UPD EDID too large");
    }
    if (!EdidUtils::SizeIsValid(stored.size())) {
        throw std::runtime_error("ERROR: getEdid::Illegal EDID size reported by device");
    }
    if (!EdidUtils::HeaderIsValid(stored)) {
        throw std::runtime_error("ERROR: Invalid header in device EDID");
    }
    if (!EdidUtils::CheckEdidChecksums(stored)) {
        throw std::runtime_error("ERROR: Invalid checksum in device EDID block");
    }
    edid = stored;
}

void UpdData::setEdid(const std::vector<std::uint8_t>& edid) {
    if (edid.empty()) {
        m_tlvs.erase(config::tag_UpdEdid);
        return;
    }
    if (edid.size() > MAX_EDID_SIZE) {
        throw std::runtime_error("ERROR: EDID too large");
    }
    Value value{0};
    value.insert(value.end(), edid.begin(), edid.end());
    m_tlvs[config::tag_UpdEdid] = {value};
}

bool UpdData::isWinUsbCompliantSerialString(std::wstring serial) {
    return std::all_of(serial.begin(), serial.end(), IsWindowsSerialCharacter);
}

void UpdData::setUsbSerialString(std::wstring serial, std::uint16_t languageId, bool windowsRules) {
    if (serial.empty()) {
        m_tlvs.erase(config::tag_UpdUsbDeviceSerial);
        return;
    }
    if (serial.size() > MAX_SERIAL_CHARACTERS) {
        throw std::runtime_error("ERROR: USB Serial String too long");
    }
    if (windowsRules && languageId != WINDOWS_LANGUAGE_ID) {
        throw std::runtime_error("ERROR: Windows requires USB Serial String language to be 0x409 (US English)");
    }
    if (windowsRules && !isWinUsbCompliantSerialString(serial)) {
        throw std::runtime_error("ERROR: USB Serial String contains non-permitted Windows USB characters");
    }
    Value value{0, 0};
    AppendLe16(value, languageId);
    for (wchar_t character : serial) {
        AppendLe16(value, static_cast<std::uint16_t>(character));
    }
    m_tlvs[config::tag_UpdUsbDeviceSerial] = {value};
}

void UpdData::setMacAddr(const std::uint8_t* address, int index) {
    const std::uint16_t tag = index != 0 ? config::tag_UpdMacAddress1 : config::tag_UpdMacAddress0;
    m_tlvs[tag] = {address ? Value(address, address + MAC_ADDRESS_SIZE) : Value{}};
}

void UpdData::setApplicationKey(std::uint16_t key) {
    Value value;
    AppendLe16(value, key);
    m_tlvs[config::tag_UpdApplicationKey] = {value};
}

void UpdData::setVendorVcp(std::uint16_t code, std::uint16_t value) {
    if (code < FIRST_VENDOR_VCP || code > LAST_VENDOR_VCP) {
        throw std::out_of_range(qx::sys::stringprintf("VCP code 0x%X is outside 0x%X..0x%X", code,
                                                      FIRST_VENDOR_VCP, LAST_VENDOR_VCP));
    }
    const std::size_t position = code - FIRST_VENDOR_VCP;
    Value record(VENDOR_VCP_SIZE, 0);
    WriteLe16(&record[2 * position], value);
    record[VENDOR_VCP_MASK_OFFSET + position / 8] = static_cast<std::uint8_t>(1U << (position % 8));
    m_tlvs[config::tag_UpdVendorVcp] = {record};
}

void UpdData::eraseVendorVcpData() {
    m_tlvs[config::tag_UpdVendorVcp] = {Value(VENDOR_VCP_SIZE, 0)};
}

std::vector<std::string> UpdData::lutfileLinesFromStream(std::istream& stream) {
    if (!stream.good()) {
        throw std::runtime_error("Could not open the specified .csv file.");
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

void UpdData::setLut(std::istream& csv, std::uint8_t index) {
    if (index >= GAMMA_CURVE_COUNT) {
        throw std::runtime_error(qx::sys::stringprintf(
            "Gamma curve index out of range. Valid indices are 0 - %d.", GAMMA_CURVE_COUNT - 1));
    }
    const std::vector<std::string> lines = lutfileLinesFromStream(csv);
    if (lines.size() != GAMMA_ENTRIES) {
        throw std::runtime_error("Incorrect number of lines in .csv file.");
    }
    Value curve = GammaCurveValue(lines, index);
    // A curve is found by the index it carries, not by its place in the list: a region
    // written with some curves only reads back with them at other places, and placing by
    // place would overwrite another curve or leave an older copy of this one in front.
    std::vector<Value>& curves = m_tlvs[config::tag_UpdGammaCurve];
    const auto stored = std::find_if(curves.begin(), curves.end(),
                                     [index](const Value& value) { return value.size() > 1 && value[1] == index; });
    if (stored != curves.end()) {
        *stored = std::move(curve);
        return;
    }
    const auto higher = std::find_if(curves.begin(), curves.end(),
                                     [index](const Value& value) { return value.size() > 1 && value[1] > index; });
    curves.insert(higher, std::move(curve));
}

} // namespace qx::vorn::qx3::mtt::upddata
