#pragma once

namespace qx::vorn::qx3::libfirmwareupdater {

// Test hook of the DFU download: called at its numbered stages, so that a test can interrupt it
// (for example by unplugging the device) at a chosen point.
class ITestUsb {
public:
    virtual ~ITestUsb() = default;
    virtual void breakStage(unsigned long stage) const = 0;

protected:
    ITestUsb() = default;
    ITestUsb(const ITestUsb&) = default;
    ITestUsb& operator=(const ITestUsb&) = default;
};

class DoNothingTestUsb : public ITestUsb {
public:
    void breakStage(unsigned long /*stage*/) const override {}
};

} // namespace qx::vorn::qx3::libfirmwareupdater
