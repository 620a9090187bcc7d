/*
 * Tests FirmwareReader, which loads a file or raw bytes and builds the matching Firmware object,
 * then answers the version, release level, id and revision from it. Several calls go through a
 * FileReader reference so that the overridden virtual interface is what runs. Missing and unknown
 * files, reads that deliver fewer bytes than the stream's size promised, setRawData and
 * setSorvaneRawData are covered. A subclass replaces readFile while reusing the protected
 * m_rawData and m_firmware with CreateFirmware.
 */
#include "firmwareupdater/FirmwareReader.h"

#include "firmwareupdater/CreateFirmware.h"
#include "firmwareupdater/OzmFirmware.h"
#include "firmwareupdater/QxFirmware.h"
#include "tests/support/GeneratedPackage.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using qx::sys::Version;
using qx::test::ScratchDirectory;

namespace qx::vorn::qx3::libfirmwareupdater {
namespace {

using Bytes = std::vector<std::uint8_t>;

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary);
    // ofstream::write takes a char pointer, hence the cast of the byte buffer.
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The values a reader answers when it holds no firmware: a null firmware, version 0.0.0, release
// level -1, id 0 and an empty revision.
void expectNoFirmwareValues(const FirmwareReader& reader) {
    EXPECT_EQ(reader.getFirmware(), nullptr);
    EXPECT_EQ(reader.getVersion(), Version(0, 0, 0));
    EXPECT_EQ(reader.getReleaseLevel(), -1);
    EXPECT_EQ(reader.getFirmwareId(), 0U);
    EXPECT_EQ(reader.getRevision(), "");
}

TEST(FirmwareReaderTest, ReadsAPackageFileThroughItsInterface) {
    const ScratchDirectory directory;
    const std::string path = directory.file("lumora.spkg");
    const Bytes package = qx::test::generatePackage();
    writeFile(path, package);

    FirmwareReader reader;
    // Calls go through the base reference so the overrides are what is exercised.
    FileReader& source = reader;
    ASSERT_TRUE(source.readFile(path));
    EXPECT_EQ(source.getRawData(), package);
    const auto firmware = reader.getFirmware();
    ASSERT_TRUE(firmware);
    EXPECT_TRUE(firmware->isValid()) << firmware->getError();
    EXPECT_EQ(firmware->getFilename(), path);
    // Version 10.4.12 and release level 2 are what the generator's default package carries.
    EXPECT_EQ(reader.getVersion(), Version(10, 4, 12));
    EXPECT_EQ(reader.getReleaseLevel(), 2);
    // The reader forwards the id and revision of the firmware it holds.
    EXPECT_EQ(reader.getFirmwareId(), firmware->getFirmwareId());
    EXPECT_EQ(reader.getRevision(), firmware->getRevision());
}

TEST(FirmwareReaderTest, MissingOrUnknownFilesTellTheCallerWhy) {
    const ScratchDirectory directory;
    FirmwareReader reader;

    // A missing package still gives a firmware object: the invalid one that says it is empty.
    ASSERT_TRUE(reader.readFile(directory.file("missing.spkg")));
    // Only the firmware's own validity and error tell the caller that the file was missing.
    ASSERT_TRUE(reader.getFirmware());
    EXPECT_FALSE(reader.getFirmware()->isValid());
    EXPECT_EQ(reader.getFirmware()->getError(), "File too small: 0 bytes");
    EXPECT_TRUE(reader.getRawData().empty());

    // A .fullrom name gets the chip image's error text instead of the package's.
    ASSERT_TRUE(reader.readFile(directory.file("missing.fullrom")));
    EXPECT_EQ(reader.getFirmware()->getError(), "Provided firmware file is too small");

    // An existing file of an unknown kind: its bytes, no firmware, neutral values.
    const Bytes text{'h', 'e', 'l', 'l', 'o'};
    writeFile(directory.file("notes.bin"), text);
    // An unknown kind makes readFile return false, yet the bytes are still stored.
    EXPECT_FALSE(reader.readFile(directory.file("notes.bin")));
    EXPECT_EQ(reader.getRawData(), text);
    expectNoFirmwareValues(reader);
}

TEST(FirmwareReaderTest, EmptyReaderAnswersNeutralValues) {
    const FirmwareReader reader;
    EXPECT_TRUE(reader.getRawData().empty());
    expectNoFirmwareValues(reader);
}

// Reaches the stream reader behind readFirmwareFile.
struct StreamProbe : FirmwareReader {
    using FirmwareReader::readFirmwareStream;
};

// A stream that claims `claimed` bytes at its end but delivers only `content`: a file that
// shrank between sizing and reading, or a device that fails mid-read.
class ShortBuffer : public std::stringbuf {
public:
    // claimed is the size that seeks to the end report; a value of -1 makes that seek report
    // failure.
    ShortBuffer(const std::string& content, std::streamoff claimed) : std::stringbuf(content), m_claimed(claimed) {}

protected:
    // A seek to the end, and a seek relative to the current position right after it, report the
    // claimed size. Every other seek clears m_atEnd and goes to the real buffer, so reading
    // delivers only content. With "OBRU" and a claimed size of 100, sizing sees 100 but only 4
    // bytes arrive.
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override {
        if (direction == std::ios_base::end || (direction == std::ios_base::cur && m_atEnd)) {
            m_atEnd = true;
            return pos_type(m_claimed + offset);
        }
        m_atEnd = false;
        return std::stringbuf::seekoff(offset, direction, which);
    }

private:
    // Reported end position, independent of the real content length.
    std::streamoff m_claimed;
    // Set by a seek to the end, so that a following relative seek, such as tellg, repeats the
    // claimed size.
    bool m_atEnd = false;
};

TEST(FirmwareReaderTest, ShortOrFailedReadGivesNoBytesNotZeroFilledContent) {
    struct Case {
        std::string name;
        std::string content;
        std::streamoff claimed;
        Bytes expected;
    };
    // Only the case whose claimed size equals its delivered bytes gives bytes back; every other
    // case must give an empty vector, never a zero-filled one.
    const std::vector<Case> cases{
        {"whole", "OBRU", 4, {'O', 'B', 'R', 'U'}},
        {"shorter than its size", "OBRU", 100, {}},
        {"nothing delivered", "", 100, {}},
        {"size unknown", "OBRU", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShortBuffer buffer(c.content, c.claimed);
        std::istream stream(&buffer);
        EXPECT_EQ(StreamProbe::readFirmwareStream(stream), c.expected);
    }

    // The same on the file system: a directory opens but cannot be read; an empty file has nothing.
    const ScratchDirectory directory;
    writeFile(directory.file("empty.spkg"), {});
    // A directory path opens but its read fails, so the result is empty, as for the empty file.
    EXPECT_TRUE(FirmwareReader::readFirmwareFile(directory.path().string()).empty());
    EXPECT_TRUE(FirmwareReader::readFirmwareFile(directory.file("empty.spkg")).empty());
    FirmwareReader reader;
    // readFile still returns true; the failure shows only in the firmware's size error.
    ASSERT_TRUE(reader.readFile(directory.file("empty.spkg")));
    EXPECT_EQ(reader.getFirmware()->getError(), "File too small: 0 bytes");
}

TEST(FirmwareReaderTest, SetRawDataAlwaysMakesAPackageWithoutName) {
    const Bytes package = qx::test::generatePackage();
    FirmwareReader reader;
    // Raw bytes always become a package with an empty filename, whatever they hold.
    ASSERT_TRUE(reader.setRawData(package));
    EXPECT_EQ(reader.getRawData(), package);
    ASSERT_NE(dynamic_cast<QxFirmware*>(reader.getFirmware().get()), nullptr);
    EXPECT_EQ(reader.getFirmware()->getFilename(), "");
    EXPECT_EQ(reader.getVersion(), Version(10, 4, 12));

    // This copy of the pointer keeps the old firmware alive after the reader replaces its own.
    const auto previous = reader.getFirmware();
    const Bytes badMagic = qx::test::generatePackage("bad-magic");
    // The bytes are stored even though setRawData reports failure.
    EXPECT_FALSE(reader.setRawData(badMagic));
    EXPECT_EQ(reader.getRawData(), badMagic);
    EXPECT_EQ(reader.getFirmware()->getError(), "Bad magic value");
    // The firmware handed out before lives on with its holder.
    EXPECT_TRUE(previous->isValid());
    EXPECT_EQ(previous->getRawData(), package);

    // A record fault keeps its bytes but still counts as a failure.
    EXPECT_FALSE(reader.setRawData(qx::test::generatePackage("wrong-length-ve")));
}

TEST(FirmwareReaderTest, SetSorvaneRawDataTakesTheBytesWhole) {
    FirmwareReader reader;
    // Returns true even though the chip image built from these 100 bytes is invalid and has no
    // error text.
    ASSERT_TRUE(reader.setSorvaneRawData(Bytes(100, 0x33)));
    const auto* chip = dynamic_cast<OzmFirmware*>(reader.getFirmware().get());
    ASSERT_NE(chip, nullptr);
    EXPECT_FALSE(chip->isValid());
    EXPECT_EQ(chip->getError(), "");
    // Release level 2 and revision "N.A." are constants of chip images, valid or not.
    EXPECT_EQ(reader.getReleaseLevel(), 2);
    EXPECT_EQ(reader.getRevision(), "N.A.");

    // Neither the factory's minimum size nor its cut applies.
    Bytes image(0x60000, 0x44);
    // The three version bytes, read back as 1.2.3.
    image[0x4000] = 1;
    image[0x4001] = 2;
    image[0x4002] = 3;
    ASSERT_TRUE(reader.setSorvaneRawData(image));
    EXPECT_TRUE(reader.getFirmware()->isValid());
    EXPECT_EQ(reader.getFirmware()->getRawData().size(), 0x60000U);
    EXPECT_EQ(reader.getVersion(), Version(1, 2, 3));
}

// A reader that ignores the file system and serves bytes it carries, as the update tool does.
class CarriedImageReader : public FirmwareReader {
public:
    // The image is copied once here and served on every read.
    explicit CarriedImageReader(Bytes image) : m_image(std::move(image)) {}

    // Ignores the file system, but the path still selects the firmware kind through
    // CreateFirmware. A ".bin" name gets no firmware, so the override returns false.
    bool readFile(const std::string& path) override {
        m_rawData = m_image;
        m_firmware = CreateFirmware(m_rawData, path);
        return m_firmware != nullptr;
    }

private:
    Bytes m_image;
};

TEST(FirmwareReaderTest, SubclassServesWhatItStored) {
    const Bytes package = qx::test::generatePackage("valid", "--version 9.1.42");
    CarriedImageReader carried(package);
    FileReader& source = carried;
    ASSERT_TRUE(source.readFile("lumora.spkg"));
    EXPECT_EQ(source.getRawData(), package);
    EXPECT_EQ(carried.getVersion(), Version(9, 1, 42));
    EXPECT_EQ(carried.getFirmware()->getFilename(), "lumora.spkg");
    EXPECT_FALSE(source.readFile("lumora.bin"));
    // After the failed read the firmware is null, so the version falls back to 0.0.0.
    EXPECT_EQ(carried.getVersion(), Version(0, 0, 0));
}

} // namespace
} // namespace qx::vorn::qx3::libfirmwareupdater
