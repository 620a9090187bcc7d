/*
 * Simulates the DFU class requests of one interface as a state machine that GETSTATUS polls drive
 * forward. DETACH, DNLOAD and GETSTATUS are handled here. Vendor queries that were registered are
 * answered first, and everything else goes to an optional fallback responder. Downloaded blocks
 * build images while their block numbers are checked. Tests can script status answers or inject
 * failures per request, per block or at manifestation, then read back images, counts and state.
 * The engine's own mutex guards all of its state.
 */
#include "tests/support/SimDfuEngine.h"

#include <libusb.h>

namespace qx::test {

namespace {

// Clearing the direction bit lets IN and OUT class requests to an interface both compare equal to
// 0x21.
constexpr std::uint8_t TYPE_AND_RECIPIENT_MASK = 0x7F;
constexpr std::uint8_t CLASS_INTERFACE = 0x21;
constexpr std::uint8_t FIRMWARE_DESCRIPTOR_LENGTH = 16;
constexpr std::uint8_t VENDOR_DESCRIPTOR_TYPE = 0x40;
constexpr std::size_t FIRMWARE_ID_LENGTH = 8;

} // namespace

// Produces 2 + 3 + 3 + 8 = 16 bytes, matching its length byte. The ID is cut to 8 bytes or padded
// with zeros; for example, "abc" gives five trailing zeros.
Bytes SimDfu::FirmwareDescriptor(const std::array<std::uint8_t, 3>& version, const std::array<std::uint8_t, 3>& minimum,
                                 std::string_view id) {
    Bytes descriptor{FIRMWARE_DESCRIPTOR_LENGTH, VENDOR_DESCRIPTOR_TYPE};
    descriptor.insert(descriptor.end(), version.begin(), version.end());
    descriptor.insert(descriptor.end(), minimum.begin(), minimum.end());
    for (std::size_t i = 0; i < FIRMWARE_ID_LENGTH; ++i) {
        descriptor.push_back(i < id.size() ? static_cast<std::uint8_t>(id[i]) : 0);
    }
    return descriptor;
}

// The six-byte status reply. The poll timeout takes three bytes, low byte first, so 500 (0x1F4)
// becomes F4 01 00.
Bytes SimDfuStatus::bytes() const {
    return {status,
            static_cast<std::uint8_t>(pollTimeout),
            static_cast<std::uint8_t>(pollTimeout >> 8),
            static_cast<std::uint8_t>(pollTimeout >> 16),
            state,
            iString};
}

SimDfuEngine::SimDfuEngine(Options options, std::shared_ptr<SimResponder> fallback)
    : m_options(options), m_fallback(std::move(fallback)) {}

SimDfuEngine::SimDfuEngine() : SimDfuEngine(Options{}) {}

SimDfuEngine& SimDfuEngine::scriptStatus(SimDfuStatus status, int times) {
    return scriptStatusBytes(status.bytes(), times);
}

SimDfuEngine& SimDfuEngine::scriptStatusBytes(Bytes raw, int times) {
    const std::lock_guard lock(m_mutex);
    m_script.push_back({SimControlResult::Reply(std::move(raw)), times});
    return *this;
}

SimDfuEngine& SimDfuEngine::scriptStatusFailure(int libusbStatus, int times) {
    const std::lock_guard lock(m_mutex);
    m_script.push_back({SimControlResult::Fail(libusbStatus), times});
    return *this;
}

SimDfuEngine& SimDfuEngine::failDetach(int result, int times) {
    const std::lock_guard lock(m_mutex);
    m_detachResult = result;
    m_detachFailuresLeft = times;
    return *this;
}

SimDfuEngine& SimDfuEngine::failDownload(std::uint16_t block, int result, int times) {
    const std::lock_guard lock(m_mutex);
    m_downloadResults[block] = {result, times};
    return *this;
}

SimDfuEngine& SimDfuEngine::failBlock(std::uint16_t block, std::uint8_t status) {
    const std::lock_guard lock(m_mutex);
    m_blockFaults[block] = status;
    return *this;
}

SimDfuEngine& SimDfuEngine::failManifest(std::uint8_t status) {
    const std::lock_guard lock(m_mutex);
    m_manifestFault = status;
    return *this;
}

SimDfuEngine& SimDfuEngine::answerVendorQuery(std::uint8_t request, Bytes reply) {
    const std::lock_guard lock(m_mutex);
    m_vendorAnswers[request] = SimControlResult::Reply(std::move(reply));
    return *this;
}

SimDfuEngine& SimDfuEngine::failVendorQuery(std::uint8_t request, int libusbStatus) {
    const std::lock_guard lock(m_mutex);
    m_vendorAnswers[request] = SimControlResult::Fail(libusbStatus);
    return *this;
}

Bytes SimDfuEngine::image() const {
    const std::lock_guard lock(m_mutex);
    return m_images.empty() ? Bytes{} : m_images.back();
}

std::vector<Bytes> SimDfuEngine::images() const {
    const std::lock_guard lock(m_mutex);
    return m_images;
}

std::vector<std::uint16_t> SimDfuEngine::blockNumbers() const {
    const std::lock_guard lock(m_mutex);
    return m_blockNumbers;
}

std::optional<std::uint16_t> SimDfuEngine::finalBlockNumber() const {
    const std::lock_guard lock(m_mutex);
    return m_finalBlock;
}

int SimDfuEngine::detaches() const {
    const std::lock_guard lock(m_mutex);
    return m_detaches;
}

std::uint16_t SimDfuEngine::detachTimeout() const {
    const std::lock_guard lock(m_mutex);
    return m_detachTimeout;
}

int SimDfuEngine::statusRequests() const {
    const std::lock_guard lock(m_mutex);
    return m_statusRequests;
}

std::uint8_t SimDfuEngine::state() const {
    const std::lock_guard lock(m_mutex);
    return m_state;
}

std::uint8_t SimDfuEngine::status() const {
    const std::lock_guard lock(m_mutex);
    return m_status;
}

std::vector<Bytes> SimDfuEngine::manifestedImages() const {
    const std::lock_guard lock(m_mutex);
    return m_manifestedImages;
}

bool SimDfuEngine::manifested() const {
    const std::lock_guard lock(m_mutex);
    return m_manifested;
}

// Reads only m_options, which no setter changes, so no lock is needed.
bool SimDfuEngine::isOurs(const SimSetup& setup) const {
    return (setup.bmRequestType & TYPE_AND_RECIPIENT_MASK) == CLASS_INTERFACE &&
           setup.wIndex == m_options.interfaceNumber;
}

bool SimDfuEngine::isVendorQuery(const SimSetup& setup) const {
    return setup.bmRequestType == SimDfu::VENDOR_QUERY_IN && setup.wIndex == m_options.interfaceNumber &&
           m_vendorAnswers.count(setup.bRequest) != 0;
}

SimControlResult SimDfuEngine::vendorQuery(const SimSetup& setup) { return m_vendorAnswers.at(setup.bRequest); }

// Registered vendor queries are answered before the class check. The lock is released before the
// fallback is called, so the fallback never runs with the engine mutex held. The DFU handlers
// below all run with the lock held.
SimControlResult SimDfuEngine::control(SimDevice& device, const SimSetup& setup, std::span<const std::uint8_t> out) {
    {
        const std::lock_guard lock(m_mutex);
        if (isVendorQuery(setup)) {
            return vendorQuery(setup);
        }
    }
    if (!isOurs(setup)) {
        return m_fallback ? m_fallback->control(device, setup, out) : SimControlResult::Fail(LIBUSB_ERROR_PIPE);
    }
    const std::lock_guard lock(m_mutex);
    if (setup.bmRequestType == SimDfu::REQUEST_OUT && setup.bRequest == SimDfu::DETACH) {
        return detach(setup);
    }
    if (setup.bmRequestType == SimDfu::REQUEST_OUT && setup.bRequest == SimDfu::DNLOAD) {
        return download(setup, out);
    }
    if (setup.bmRequestType == SimDfu::REQUEST_IN && setup.bRequest == SimDfu::GETSTATUS) {
        return getStatus();
    }
    // Requests the device does not support stall and leave the state alone.
    return SimControlResult::Fail(LIBUSB_ERROR_PIPE);
}

SimTransferResult SimDfuEngine::transfer(SimDevice& device, std::uint8_t endpoint, std::span<std::uint8_t> data) {
    return m_fallback ? m_fallback->transfer(device, endpoint, data) : SimResponder::transfer(device, endpoint, data);
}

// A bus reset returns to IDLE/OK and drops any armed fault. Collected images, counters and
// scripted statuses are kept.
void SimDfuEngine::reset(SimDevice& device) {
    {
        const std::lock_guard lock(m_mutex);
        m_state = SimDfu::IDLE;
        m_status = SimDfu::OK;
        m_pendingFault.reset();
    }
    if (m_fallback) {
        m_fallback->reset(device);
    }
}

// A scripted failure consumes a use and changes nothing else. A non-negative result is reported as
// accepted bytes rather than a stall. A negative use count never runs out.
SimControlResult SimDfuEngine::detach(const SimSetup& setup) {
    if (m_detachResult && m_detachFailuresLeft != 0) {
        if (m_detachFailuresLeft > 0) {
            --m_detachFailuresLeft;
        }
        const int result = *m_detachResult;
        return result < 0 ? SimControlResult::Fail(result) : SimControlResult::Accept(result);
    }
    // A successful detach records the host's timeout from wValue and clears any error state.
    ++m_detaches;
    m_detachTimeout = setup.wValue;
    m_state = SimDfu::IDLE;
    m_status = SimDfu::OK;
    m_pendingFault.reset();
    return SimControlResult::Accept(0);
}

SimDfuEngine& SimDfuEngine::failFinalDownload(int result, int times) {
    const std::lock_guard lock(m_mutex);
    m_finalDownloadFault = DownloadFault{result, times};
    return *this;
}

// A count of 0 means used up. A negative count answers every time without being decremented.
std::optional<SimControlResult> SimDfuEngine::takeFault(DownloadFault& fault) {
    if (fault.timesLeft == 0) {
        return std::nullopt;
    }
    if (fault.timesLeft > 0) {
        --fault.timesLeft;
    }
    return fault.result < 0 ? SimControlResult::Fail(fault.result) : SimControlResult::Accept(fault.result);
}

// A zero-length DNLOAD is the end-of-download request and uses the final-download fault; a data
// block uses the fault registered for its wValue. An injected fault answers before any state
// check, so neither the state nor the image changes.
SimControlResult SimDfuEngine::download(const SimSetup& setup, std::span<const std::uint8_t> out) {
    DownloadFault* fault = nullptr;
    if (out.empty()) {
        fault = m_finalDownloadFault ? &*m_finalDownloadFault : nullptr;
    } else if (const auto found = m_downloadResults.find(setup.wValue); found != m_downloadResults.end()) {
        fault = &found->second;
    }
    if (fault != nullptr) {
        if (auto answer = takeFault(*fault)) {
            return *answer;
        }
    }
    return out.empty() ? finishDownload(setup) : downloadBlock(setup, out);
}

SimControlResult SimDfuEngine::downloadBlock(const SimSetup& setup, std::span<const std::uint8_t> out) {
    // A block larger than the declared transfer size puts the engine into ERROR and stalls, before
    // any state is changed.
    if (out.size() > m_options.transferSize) {
        return protocolFault(SimDfu::ERR_STALLEDPKT);
    }
    // A download from IDLE must start at block 0, and it opens a fresh image and clears the
    // results of any previous download.
    if (m_state == SimDfu::IDLE) {
        if (setup.wValue != 0) {
            return protocolFault(SimDfu::ERR_ADDRESS);
        }
        m_images.emplace_back();
        m_blockNumbers.clear();
        m_finalBlock.reset();
        m_manifested = false;
    } else if (m_state != SimDfu::DNLOAD_IDLE) {
        return protocolFault(SimDfu::ERR_STALLEDPKT);
    } else if (setup.wValue == 0 && m_options.blockZeroRestarts) {
        m_images.emplace_back();
        m_blockNumbers.clear();
    } else if (setup.wValue != static_cast<std::uint16_t>(m_blockNumbers.back() + 1)) {
        return protocolFault(SimDfu::ERR_ADDRESS);
    }
    m_images.back().insert(m_images.back().end(), out.begin(), out.end());
    m_blockNumbers.push_back(setup.wValue);
    m_state = SimDfu::DNLOAD_SYNC;
    // The block's fault, if any, is armed now but reported only after the busy polls, at the
    // GETSTATUS that would have returned DNLOAD_IDLE.
    m_busyLeft = m_options.busyPolls;
    if (const auto fault = m_blockFaults.find(setup.wValue); fault != m_blockFaults.end()) {
        m_pendingFault = fault->second;
    }
    return SimControlResult::Accept(static_cast<int>(out.size()));
}

SimControlResult SimDfuEngine::finishDownload(const SimSetup& setup) {
    // The end of a download is accepted only after at least one block has been fully acknowledged.
    if (m_state != SimDfu::DNLOAD_IDLE) {
        return protocolFault(SimDfu::ERR_STALLEDPKT);
    }
    m_finalBlock = setup.wValue;
    m_state = SimDfu::MANIFEST_SYNC;
    m_manifestLeft = m_options.manifestPolls;
    // Assigned even when empty, so a fault left armed by an earlier step is replaced by the
    // manifest setting.
    m_pendingFault = m_manifestFault;
    return SimControlResult::Accept(0);
}

SimControlResult SimDfuEngine::getStatus() {
    // Every GETSTATUS is counted, scripted or not. Scripted answers take precedence and leave the
    // state machine where it is. A count of 1 or below, other than FOREVER, is removed after one
    // answer.
    ++m_statusRequests;
    if (!m_script.empty()) {
        ScriptedStatus& next = m_script.front();
        SimControlResult answer = next.answer;
        if (next.timesLeft != FOREVER && --next.timesLeft <= 0) {
            m_script.pop_front();
        }
        return answer;
    }
    return SimControlResult::Reply(advance().bytes());
}

// One GETSTATUS step of the state machine.
SimDfuStatus SimDfuEngine::advance() {
    // Only the download sync and busy states and MANIFEST_SYNC move; any other state is reported
    // as it stands. With busyPolls 2, three polls after a block give DNBUSY, DNBUSY, then
    // DNLOAD_IDLE, or ERROR if a fault was armed.
    const bool downloading = m_state == SimDfu::DNLOAD_SYNC || m_state == SimDfu::DNBUSY;
    const bool manifesting = m_state == SimDfu::MANIFEST_SYNC;
    if (!downloading && !manifesting) {
        return current();
    }
    int& pollsLeft = downloading ? m_busyLeft : m_manifestLeft;
    if (pollsLeft > 0) {
        --pollsLeft;
        // During manifest polls the state remains MANIFEST_SYNC and the manifest poll timeout is
        // reported.
        m_state = downloading ? SimDfu::DNBUSY : SimDfu::MANIFEST_SYNC;
        return current(downloading ? m_options.busyPollTimeout : m_options.manifestPollTimeout);
    }
    if (m_pendingFault) {
        m_state = SimDfu::ERROR;
        m_status = *m_pendingFault;
        m_pendingFault.reset();
        return current();
    }
    if (downloading) {
        m_state = SimDfu::DNLOAD_IDLE;
    } else {
        // Manifestation takes a copy of the last image. A later download's new image does not
        // change the copies already taken.
        m_state = m_options.manifestedState;
        m_manifested = true;
        if (!m_images.empty()) {
            m_manifestedImages.push_back(m_images.back());
        }
    }
    return current();
}

// Errors found in a request stall it and leave ERROR with the DFU status for the next GETSTATUS to
// report.
SimControlResult SimDfuEngine::protocolFault(std::uint8_t status) {
    m_state = SimDfu::ERROR;
    m_status = status;
    return SimControlResult::Fail(LIBUSB_ERROR_PIPE);
}

SimDfuStatus SimDfuEngine::current(std::uint32_t pollTimeout) const {
    // iString is always 0, since the engine has no status strings.
    return SimDfuStatus{m_status, pollTimeout, m_state, 0};
}

} // namespace qx::test
