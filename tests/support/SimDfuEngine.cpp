#include "tests/support/SimDfuEngine.h"

#include <libusb.h>

namespace qx::test {

namespace {

constexpr std::uint8_t TYPE_AND_RECIPIENT_MASK = 0x7F;
constexpr std::uint8_t CLASS_INTERFACE = 0x21;

} // namespace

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

SimDfuEngine& SimDfuEngine::failDetach(int result) {
    const std::lock_guard lock(m_mutex);
    m_detachResult = result;
    return *this;
}

SimDfuEngine& SimDfuEngine::failDownload(std::uint16_t block, int result) {
    const std::lock_guard lock(m_mutex);
    m_downloadResults[block] = result;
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

bool SimDfuEngine::manifested() const {
    const std::lock_guard lock(m_mutex);
    return m_manifested;
}

bool SimDfuEngine::isOurs(const SimSetup& setup) const {
    return (setup.bmRequestType & TYPE_AND_RECIPIENT_MASK) == CLASS_INTERFACE &&
           setup.wIndex == m_options.interfaceNumber;
}

SimControlResult SimDfuEngine::control(SimDevice& device, const SimSetup& setup, std::span<const std::uint8_t> out) {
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

SimControlResult SimDfuEngine::detach(const SimSetup& setup) {
    if (m_detachResult) {
        return *m_detachResult < 0 ? SimControlResult::Fail(*m_detachResult) : SimControlResult::Accept(*m_detachResult);
    }
    ++m_detaches;
    m_detachTimeout = setup.wValue;
    m_state = SimDfu::IDLE;
    m_status = SimDfu::OK;
    m_pendingFault.reset();
    return SimControlResult::Accept(0);
}

SimControlResult SimDfuEngine::download(const SimSetup& setup, std::span<const std::uint8_t> out) {
    if (const auto fault = m_downloadResults.find(setup.wValue); fault != m_downloadResults.end() && !out.empty()) {
        return fault->second < 0 ? SimControlResult::Fail(fault->second) : SimControlResult::Accept(fault->second);
    }
    return out.empty() ? finishDownload(setup) : downloadBlock(setup, out);
}

SimControlResult SimDfuEngine::downloadBlock(const SimSetup& setup, std::span<const std::uint8_t> out) {
    if (out.size() > m_options.transferSize) {
        return protocolFault(SimDfu::ERR_STALLEDPKT);
    }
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
    } else if (setup.wValue != static_cast<std::uint16_t>(m_blockNumbers.back() + 1)) {
        return protocolFault(SimDfu::ERR_ADDRESS);
    }
    m_images.back().insert(m_images.back().end(), out.begin(), out.end());
    m_blockNumbers.push_back(setup.wValue);
    m_state = SimDfu::DNLOAD_SYNC;
    m_busyLeft = m_options.busyPolls;
    if (const auto fault = m_blockFaults.find(setup.wValue); fault != m_blockFaults.end()) {
        m_pendingFault = fault->second;
    }
    return SimControlResult::Accept(static_cast<int>(out.size()));
}

SimControlResult SimDfuEngine::finishDownload(const SimSetup& setup) {
    if (m_state != SimDfu::DNLOAD_IDLE) {
        return protocolFault(SimDfu::ERR_STALLEDPKT);
    }
    m_finalBlock = setup.wValue;
    m_state = SimDfu::MANIFEST_SYNC;
    m_manifestLeft = m_options.manifestPolls;
    m_pendingFault = m_manifestFault;
    return SimControlResult::Accept(0);
}

SimControlResult SimDfuEngine::getStatus() {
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
    const bool downloading = m_state == SimDfu::DNLOAD_SYNC || m_state == SimDfu::DNBUSY;
    const bool manifesting = m_state == SimDfu::MANIFEST_SYNC;
    if (!downloading && !manifesting) {
        return current();
    }
    int& pollsLeft = downloading ? m_busyLeft : m_manifestLeft;
    if (pollsLeft > 0) {
        --pollsLeft;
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
        m_state = m_options.manifestedState;
        m_manifested = true;
    }
    return current();
}

SimControlResult SimDfuEngine::protocolFault(std::uint8_t status) {
    m_state = SimDfu::ERROR;
    m_status = status;
    return SimControlResult::Fail(LIBUSB_ERROR_PIPE);
}

SimDfuStatus SimDfuEngine::current(std::uint32_t pollTimeout) const {
    return SimDfuStatus{m_status, pollTimeout, m_state, 0};
}

} // namespace qx::test
