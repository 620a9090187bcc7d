#pragma once

// The DFU side of a simulated device: a SimResponder that answers DETACH, DNLOAD and
// GETSTATUS on one interface as a DFU 1.1 device in DFU mode does, and reassembles the
// downloaded image so tests can compare it with what the host meant to write. Requests
// that are not DFU class requests to its interface go to an optional fallback responder
// (e.g. the maintenance command engine), else they stall.
//
// State machine (DFU 1.1, as far as the host uses it):
//   dfuIDLE --DNLOAD(block)--> dfuDNLOAD-SYNC --GETSTATUS--> dfuDNBUSY (busyPolls times)
//     --GETSTATUS--> dfuDNLOAD-IDLE --DNLOAD(block)--> ...
//   dfuDNLOAD-IDLE --DNLOAD(length 0)--> dfuMANIFEST-SYNC (manifestPolls GETSTATUS answers)
//     --GETSTATUS--> manifestedState (dfuMANIFEST unless set otherwise)
//   DETACH from any state: dfuIDLE with status OK (the next block starts a new image).
// Protocol faults stall the request and put the engine into dfuERROR with errSTALLEDPKT:
// a download in any other state (the host did not wait for the block), a block longer than
// the transfer size, a zero-length download outside dfuDNLOAD-IDLE; a block number out of
// sequence gives errADDRESS instead.

#include "tests/support/SimDevice.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qx::test {

namespace SimDfu {

// bRequest values.
constexpr std::uint8_t DETACH = 0;
constexpr std::uint8_t DNLOAD = 1;
constexpr std::uint8_t GETSTATUS = 3;

// bmRequestType: class request to an interface, out and in.
constexpr std::uint8_t REQUEST_OUT = 0x21;
constexpr std::uint8_t REQUEST_IN = 0xA1;

// States.
constexpr std::uint8_t APP_IDLE = 0;
constexpr std::uint8_t IDLE = 2;
constexpr std::uint8_t DNLOAD_SYNC = 3;
constexpr std::uint8_t DNBUSY = 4;
constexpr std::uint8_t DNLOAD_IDLE = 5;
constexpr std::uint8_t MANIFEST_SYNC = 6;
constexpr std::uint8_t MANIFEST = 7;
constexpr std::uint8_t MANIFEST_WAIT_RESET = 8;
constexpr std::uint8_t ERROR = 10;

// Status codes.
constexpr std::uint8_t OK = 0x00;
constexpr std::uint8_t ERR_WRITE = 0x03;
constexpr std::uint8_t ERR_VERIFY = 0x07;
constexpr std::uint8_t ERR_ADDRESS = 0x08;
constexpr std::uint8_t ERR_UNKNOWN = 0x0E;
constexpr std::uint8_t ERR_STALLEDPKT = 0x0F;

// Vendor query requests and the request type they come with.
constexpr std::uint8_t VENDOR_QUERY_IN = 0xC1;
constexpr std::uint8_t GET_OZM_CUSTOMER_AND_BOARD_ID = 251;
constexpr std::uint8_t GET_OZM_DEVICE_TYPE = 252;
constexpr std::uint8_t GET_OZM_FIRMWARE_VERSION = 253;
constexpr std::uint8_t GET_FIRMWARE_DESCRIPTOR = 254;

// The 16-byte firmware descriptor (type 0x40) that answers GET_FIRMWARE_DESCRIPTOR and that the
// device also carries among its configuration descriptors: version, minimum version, 8 id bytes
// (`id` cut or padded with zeros).
Bytes FirmwareDescriptor(const std::array<std::uint8_t, 3>& version, const std::array<std::uint8_t, 3>& minimum,
                         std::string_view id);

} // namespace SimDfu

// One GETSTATUS answer.
struct SimDfuStatus {
    std::uint8_t status = SimDfu::OK;
    std::uint32_t pollTimeout = 0; // milliseconds, 24 bits on the wire
    std::uint8_t state = SimDfu::IDLE;
    std::uint8_t iString = 0;

    // The 6-byte record.
    [[nodiscard]] Bytes bytes() const;
};

class SimDfuEngine : public SimResponder {
public:
    static constexpr int FOREVER = -1;

    struct Options {
        std::uint16_t interfaceNumber = 1;
        std::uint16_t transferSize = 1024;
        int busyPolls = 0;                  // dfuDNBUSY answers after each block
        std::uint32_t busyPollTimeout = 0;  // poll timeout in them
        int manifestPolls = 0;              // dfuMANIFEST-SYNC answers after the zero-length download
        std::uint32_t manifestPollTimeout = 0;
        std::uint8_t manifestedState = SimDfu::MANIFEST; // reported once the image is written back
        // A block 0 in dfuDNLOAD-IDLE begins a new image instead of being out of sequence: a device
        // that takes a header as a download of its own before the image, also numbered from 0.
        bool blockZeroRestarts = false;
    };

    explicit SimDfuEngine(Options options, std::shared_ptr<SimResponder> fallback = {});
    SimDfuEngine();

    // Scripted GETSTATUS answers, used in order before the state machine is asked; they do not
    // move it. `times` answers of each (FOREVER: every later request).
    SimDfuEngine& scriptStatus(SimDfuStatus status, int times = 1);
    // An answer of these exact bytes, e.g. 5 bytes for a short reply.
    SimDfuEngine& scriptStatusBytes(Bytes raw, int times = 1);
    // The request fails with a libusb status (e.g. LIBUSB_ERROR_TIMEOUT).
    SimDfuEngine& scriptStatusFailure(int libusbStatus, int times = 1);

    // Device faults.
    SimDfuEngine& failDetach(int result, int times = FOREVER);    // DETACH answers this result
    // That DNLOAD answers `result` (a negative status or a short count) and stores nothing, `times`
    // times (FOREVER: every time); a block sent again afterwards is taken.
    SimDfuEngine& failDownload(std::uint16_t block, int result, int times = FOREVER);
    // The zero-length download answers `result` and leaves the state alone, `times` times.
    SimDfuEngine& failFinalDownload(int result, int times = FOREVER);
    SimDfuEngine& failBlock(std::uint16_t block, std::uint8_t status); // block taken, then dfuERROR
    SimDfuEngine& failManifest(std::uint8_t status);              // write-back ends in dfuERROR

    // The maker's vendor queries (bmRequestType 0xC1 to the DFU interface, bRequest 251 to 254):
    // the device answers these bytes (fewer than asked for make a short reply), or the request fails
    // with a libusb status. Queries without an answer stall.
    SimDfuEngine& answerVendorQuery(std::uint8_t request, Bytes reply);
    SimDfuEngine& failVendorQuery(std::uint8_t request, int libusbStatus);

    // What the host did.
    [[nodiscard]] Bytes image() const;                // the last image's blocks, in order
    [[nodiscard]] std::vector<Bytes> images() const;  // every image begun, oldest first
    [[nodiscard]] std::vector<std::uint16_t> blockNumbers() const; // of the last image's blocks
    [[nodiscard]] std::optional<std::uint16_t> finalBlockNumber() const; // wValue of the zero-length download
    [[nodiscard]] int detaches() const;
    [[nodiscard]] std::uint16_t detachTimeout() const; // wValue of the last DETACH
    [[nodiscard]] int statusRequests() const;
    [[nodiscard]] std::uint8_t state() const;
    [[nodiscard]] std::uint8_t status() const;
    [[nodiscard]] bool manifested() const;
    // The images whose write-back ended, oldest first: what the device holds as firmware.
    [[nodiscard]] std::vector<Bytes> manifestedImages() const;

    SimControlResult control(SimDevice& device, const SimSetup& setup, std::span<const std::uint8_t> out) override;
    SimTransferResult transfer(SimDevice& device, std::uint8_t endpoint, std::span<std::uint8_t> data) override;
    // A bus reset ends the DFU session: dfuIDLE again; the images stay for inspection.
    void reset(SimDevice& device) override;

private:
    struct ScriptedStatus {
        SimControlResult answer;
        int timesLeft;
    };

    [[nodiscard]] bool isOurs(const SimSetup& setup) const;
    [[nodiscard]] bool isVendorQuery(const SimSetup& setup) const;
    SimControlResult vendorQuery(const SimSetup& setup);
    SimControlResult detach(const SimSetup& setup);
    SimControlResult download(const SimSetup& setup, std::span<const std::uint8_t> out);
    SimControlResult downloadBlock(const SimSetup& setup, std::span<const std::uint8_t> out);
    SimControlResult finishDownload(const SimSetup& setup);
    SimControlResult getStatus();
    SimDfuStatus advance();
    SimControlResult protocolFault(std::uint8_t status);
    [[nodiscard]] SimDfuStatus current(std::uint32_t pollTimeout = 0) const;

    const Options m_options;
    const std::shared_ptr<SimResponder> m_fallback;
    mutable std::mutex m_mutex;
    std::deque<ScriptedStatus> m_script;
    std::optional<int> m_detachResult;
    int m_detachFailuresLeft = 0;
    struct DownloadFault {
        int result;
        int timesLeft;
    };
    std::map<std::uint16_t, DownloadFault> m_downloadResults;
    std::optional<DownloadFault> m_finalDownloadFault;
    // Uses up one answer of a fault; nothing once they are spent.
    static std::optional<SimControlResult> takeFault(DownloadFault& fault);
    std::map<std::uint16_t, std::uint8_t> m_blockFaults;
    std::optional<std::uint8_t> m_manifestFault;
    std::map<std::uint8_t, SimControlResult> m_vendorAnswers;

    std::uint8_t m_state = SimDfu::IDLE;
    std::uint8_t m_status = SimDfu::OK;
    int m_busyLeft = 0;
    int m_manifestLeft = 0;
    std::optional<std::uint8_t> m_pendingFault;
    std::vector<Bytes> m_images;
    std::vector<std::uint16_t> m_blockNumbers;
    std::optional<std::uint16_t> m_finalBlock;
    int m_detaches = 0;
    std::uint16_t m_detachTimeout = 0;
    int m_statusRequests = 0;
    bool m_manifested = false;
    std::vector<Bytes> m_manifestedImages;
};

} // namespace qx::test
