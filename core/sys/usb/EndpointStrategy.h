#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qx::vorn::qx3::transport {

// A stream id that the device layout does not carry in the asked direction.
class WrongStreamIdException : public std::runtime_error {
public:
    explicit WrongStreamIdException(std::uint8_t streamId);
    // "Invalid stream id: " followed by the one character whose code is the id.
    static std::string createString(std::uint8_t streamId);
};

// Which USB endpoint carries which numbered stream for one hardware layout.
class EndpointStrategy {
public:
    virtual ~EndpointStrategy() = default;
    // Throw WrongStreamIdException for a stream the layout does not carry that way.
    virtual std::uint8_t getInEndpoint(std::uint8_t streamId) = 0;
    virtual std::uint8_t getOutEndpoint(std::uint8_t streamId) = 0;
    // Transfer-request-block size in bytes; 0 when the layout wants none.
    virtual std::uint32_t getEndpointTrbSize() const = 0;
};

class DefaultEndpointStrategy : public EndpointStrategy {
public:
    static constexpr std::uint8_t DefaultOut = 0x02;
    static constexpr std::uint8_t DefaultIn = 0x84;
    static constexpr std::uint8_t DefaultOutVideoStream0 = 0;
    static constexpr std::uint8_t DefaultOutVideoStream1 = 1;

    std::uint8_t getInEndpoint(std::uint8_t streamId) override;
    std::uint8_t getOutEndpoint(std::uint8_t streamId) override;
    std::uint32_t getEndpointTrbSize() const override;
};

// Every video stream has an OUT endpoint of its own; even streams in group 0, odd in group 1.
class TolvaEndpointStrategy : public EndpointStrategy {
public:
    static constexpr std::uint8_t TolvaGroup0Out0 = 0x08;
    static constexpr std::uint8_t TolvaGroup0Out1 = 0x0A;
    static constexpr std::uint8_t TolvaGroup1Out0 = 0x0B;
    static constexpr std::uint8_t TolvaGroup1Out1 = 0x0C;
    static constexpr std::uint8_t TolvaOutVideoStream0 = 0;
    static constexpr std::uint8_t TolvaOutVideoStream1 = 1;
    static constexpr std::uint8_t TolvaOutVideoStream2 = 10;
    static constexpr std::uint8_t TolvaOutVideoStream3 = 11;

    std::uint8_t getInEndpoint(std::uint8_t streamId) override;
    std::uint8_t getOutEndpoint(std::uint8_t streamId) override;
    std::uint32_t getEndpointTrbSize() const override;
};

// The video streams of a group share one OUT endpoint; even streams in group 0, odd in group 1.
class MerrinEndpointStrategy : public EndpointStrategy {
public:
    static constexpr std::uint8_t MerrinGroup0Out = 0x08;
    static constexpr std::uint8_t MerrinGroup1Out = 0x0A;
    static constexpr std::uint8_t MerrinOutVideoStream0 = 0;
    static constexpr std::uint8_t MerrinOutVideoStream1 = 8;
    static constexpr std::uint8_t MerrinOutVideoStream2 = 16;
    static constexpr std::uint8_t MerrinOutVideoStream3 = 24;

    std::uint8_t getInEndpoint(std::uint8_t streamId) override;
    std::uint8_t getOutEndpoint(std::uint8_t streamId) override;
    std::uint32_t getEndpointTrbSize() const override;
};

} // namespace qx::vorn::qx3::transport
