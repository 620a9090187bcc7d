// Firmware files: the package format (header checks and the record walk, copies of a
// package), the patcher that clears the fast-upgrade flag, and the companion-chip image.
// The patcher may change bytes inside the record area only, and a valid package stays
// valid with the same identity.

#include "firmwareupdater/FirmwareModifier.h"
#include "firmwareupdater/FirmwareReader.h"
#include "firmwareupdater/OzmFirmware.h"
#include "firmwareupdater/QxFirmware.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/support/GeneratedPackage.h"

#include <sstream>
#include <stdexcept>

namespace {

using qx::fuzz::Bytes;
using namespace qx::vorn::qx3::libfirmwareupdater;

qx::fuzz::MainRoad copiedRoad("a valid package read and copied");
qx::fuzz::MainRoad patchedRoad("a valid package patched that stayed valid");

// Reads a little-endian 16-bit value, so the bytes 0x34, 0x12 give 0x1234. The caller must ensure
// that at+1 is inside the bytes.
std::uint32_t U16At(Bytes const& bytes, std::size_t at) { return bytes[at] | (bytes[at + 1] << 8); }

// Runs every getter by streaming it, including the parse result. It also asks whether the package
// is compatible with itself.
void ReadPackage(QxFirmware& firmware) {
    std::ostringstream sink;
    sink << firmware << firmware.parse() << firmware.getRevision() << firmware.getFirmwareId()
         << firmware.getReleaseLevel() << firmware.getVersion() << firmware.getError();
    (void)firmware.isCompatible(firmware);
}

// A copy holds records that point into its own bytes, with the same values.
void CheckCopy(QxFirmware const& firmware) {
    // The copy constructor builds the first copy. The second is copy-constructed and then assigned
    // from the original, so operator= runs as well.
    QxFirmware copy(firmware);
    QxFirmware assigned = copy;
    assigned = firmware;
    for (QxFirmware const* other : {&copy, &assigned}) {
        const auto& items = other->getTlvItems();
        const Bytes& raw = other->getRawData();
        qx::fuzz::Check(items.size() == firmware.getTlvItems().size(), "copy has other records");
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& item = items[i];
            // Each record's value pointer must lie inside the copy's own raw buffer, not the
            // original's, so that records survive the original being destroyed.
            qx::fuzz::Check(item.value >= raw.data() && item.value + item.length <= raw.data() + raw.size(),
                            "a copied record points outside the copy's bytes");
            // The i-th copied record must hold the same bytes as the original's i-th record.
            qx::fuzz::Check(std::equal(item.value, item.value + item.length, firmware.getTlvItems()[i].value),
                            "a copied record holds other bytes");
        }
    }
    copiedRoad.taken();
}

void CheckPatcher(Bytes const& original, std::shared_ptr<QxFirmware> const& before) {
    Bytes patched = original;
    // When the patcher reports false there is nothing to check.
    if (!FirmwareModifier::DisableFastFirmwareUpgrade(patched)) {
        return;
    }
    qx::fuzz::Check(patched.size() == original.size(), "patcher changed the package size");
    // The record area starts at the offset held in bytes 8-9 and runs for the length held in bytes
    // 10-11. For example, start 32 and length 100 allow bytes 32 to 131 to change.
    const std::size_t areaStart = U16At(original, 8);
    const std::size_t areaEnd = areaStart + U16At(original, 10);
    for (std::size_t i = 0; i < patched.size(); ++i) {
        qx::fuzz::Check(patched[i] == original[i] || (i >= areaStart && i < areaEnd),
                        "patcher wrote outside the record area");
    }
    // Only a package that was valid before must stay valid, and it must keep its version, revision
    // and firmware id.
    if (before->isValid()) {
        const auto after = QxFirmware::CreateQxFirmware(patched, "patched.spkg");
        qx::fuzz::Check(after->isValid(), "patcher made a valid package invalid");
        qx::fuzz::Check(after->getVersion() == before->getVersion() && after->getRevision() == before->getRevision() &&
                            after->getFirmwareId() == before->getFirmwareId(),
                        "patcher changed the package identity");
        patchedRoad.taken();
    }
}

void CheckCompanionChip(Bytes const& bytes) {
    FirmwareReader reader;
    (void)reader.setSorvaneRawData(bytes);
    std::ostringstream sink;
    sink << *reader.getFirmware() << reader.getFirmware()->parse();
    Bytes padded = bytes;
    // Inputs shorter than MIN_FILE_SIZE are padded with 0xFF up to it, so the chip factory sees a
    // full-size image. Longer inputs are left as they are.
    padded.resize(std::max(bytes.size(), OzmFirmware::MIN_FILE_SIZE), 0xFF);
    const auto chip = OzmFirmware::CreateOzmFirmware(padded, "chip.fullrom");
    sink << *chip << chip->parse() << unsigned{chip->getBoardId()} << unsigned{chip->getCustomerId()};
    (void)chip->isCompatible(*reader.getFirmware());
}

// The package cut after its record area (the content bytes play no part in any check),
// keeping how far the size and the length field are off, so a variant stays what it was.
Bytes Shrunk(Bytes const& package) {
    // A package shorter than the header has no area fields to read, so it is kept whole.
    if (package.size() < PACKAGE_HEADER_SIZE) {
        return package;
    }
    // The end of the record area, taken as no less than the header size.
    const std::size_t end = std::max<std::size_t>(U16At(package, 8) + U16At(package, 10), PACKAGE_HEADER_SIZE);
    // Rounds the end up to a multiple of 4, then adds the original remainder modulo 4. For
    // example, end 45 becomes 48, and a 203-byte package (remainder 3) is cut to 51.
    const std::size_t size = (end + 3) / 4 * 4 + package.size() % 4;
    // A cut that would not shrink the package keeps it unchanged.
    if (size >= package.size()) {
        return package;
    }
    // The package length field, a little-endian 32-bit value in bytes 4-7.
    const std::uint32_t field = package[4] | (package[5] << 8) | (package[6] << 16) | (std::uint32_t{package[7]} << 24);
    // Keeps the field's offset from the true size, and unsigned wraparound keeps negative offsets
    // too. With size 203 cut to 51, a field of 207 becomes 55 and a field of 199 becomes 47.
    const std::uint32_t newField = static_cast<std::uint32_t>(size + (field - package.size()));
    Bytes small(package.begin(), package.begin() + static_cast<std::ptrdiff_t>(size));
    for (std::size_t i = 0; i < 4; ++i) {
        small[4 + i] = static_cast<std::uint8_t>(newField >> (8 * i));
    }
    return small;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, data + size);
    try {
        (void)QxFirmware::VerifyFirmwareData(bytes);
    } catch (std::runtime_error const&) {
    }
    const auto firmware = QxFirmware::CreateQxFirmware(bytes, "fuzz.spkg");
    ReadPackage(*firmware);
    if (firmware->isValid()) {
        CheckCopy(*firmware);
    }
    // A direct construction skips the factory's checks and must still stay inside the bytes.
    QxFirmware direct(bytes, "direct.spkg");
    ReadPackage(direct);

    FirmwareReader reader;
    // The reader's success must match the factory reporting no error, so the two paths accept
    // exactly the same inputs.
    qx::fuzz::Check(reader.setRawData(bytes) == firmware->getError().empty(), "reader and factory disagree");
    CheckPatcher(bytes, firmware);
    CheckCompanionChip(bytes);
    return 0;
}

std::vector<qx::fuzz::Seed> qx::fuzz::Seeds() {
    std::vector<Seed> seeds;
    for (const char* variant : {"valid", "tlv-at-end", "odd-end", "empty-tlv", "two-ve", "too-small",
                                "not-multiple-of-4", "bad-magic", "length-mismatch", "tlv-header-cut", "tlv-body-cut",
                                "wrong-length-rd", "wrong-length-ve", "wrong-length-rl", "bd-0", "bd-length-2",
                                "no-bd", "two-bd", "no-bd-header-cut", "no-bd-body-cut"}) {
        // Each generated variant is shrunk, keeping its kind of fault while dropping content
        // bytes.
        seeds.push_back({variant, Shrunk(qx::test::generatePackage(variant))});
    }
    return seeds;
}
