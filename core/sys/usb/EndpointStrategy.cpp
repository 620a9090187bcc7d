/*
 * Maps numbered streams to USB endpoint addresses for three hardware layouts, using fixed route
 * tables that one shared template searches. All layouts share one IN table, in which only stream 5
 * comes in, on 0x84. The OUT tables differ in their video streams, while streams 4 and 5 always go
 * out on 0x02. A stream id missing from the searched table throws WrongStreamIdException. The
 * Tolva and Merrin layouts report a TRB size of 0x4000 and the default layout reports 0.
 */
#include "core/sys/usb/EndpointStrategy.h"

#include <algorithm>
#include <initializer_list>

namespace qx::vorn::qx3::transport {

namespace {

// One table row, pairing a stream id with the endpoint address that carries it.
struct Route {
    std::uint8_t streamId;
    std::uint8_t endpoint;
};

using D = DefaultEndpointStrategy;
using T = TolvaEndpointStrategy;
using M = MerrinEndpointStrategy;

// Streams 4 and 5 are not video streams: every layout sends them on the default OUT
// endpoint, and stream 5 is the only one that also comes in.
constexpr std::uint8_t SIDE_STREAM_OUT = 4;
constexpr std::uint8_t SIDE_STREAM_IN_OUT = 5;

// A single row, so getInEndpoint throws for every video stream and for stream 4.
constexpr Route IN_ROUTES[] = {{SIDE_STREAM_IN_OUT, D::DefaultIn}};

constexpr Route DEFAULT_OUT_ROUTES[] = {
    {D::DefaultOutVideoStream0, D::DefaultOut},
    {D::DefaultOutVideoStream1, D::DefaultOut},
    {SIDE_STREAM_OUT, D::DefaultOut},
    {SIDE_STREAM_IN_OUT, D::DefaultOut},
};

// Streams 0, 1, 10 and 11 go out on 0x08, 0x0B, 0x0A and 0x0C, one endpoint per stream.
constexpr Route TOLVA_OUT_ROUTES[] = {
    {T::TolvaOutVideoStream0, T::TolvaGroup0Out0},
    {T::TolvaOutVideoStream1, T::TolvaGroup1Out0},
    {T::TolvaOutVideoStream2, T::TolvaGroup0Out1},
    {T::TolvaOutVideoStream3, T::TolvaGroup1Out1},
    {SIDE_STREAM_OUT, D::DefaultOut},
    {SIDE_STREAM_IN_OUT, D::DefaultOut},
};

// Streams 0 and 16 share 0x08, and streams 8 and 24 share 0x0A.
constexpr Route MERRIN_OUT_ROUTES[] = {
    {M::MerrinOutVideoStream0, M::MerrinGroup0Out},
    {M::MerrinOutVideoStream1, M::MerrinGroup1Out},
    {M::MerrinOutVideoStream2, M::MerrinGroup0Out},
    {M::MerrinOutVideoStream3, M::MerrinGroup1Out},
    {SIDE_STREAM_OUT, D::DefaultOut},
    {SIDE_STREAM_IN_OUT, D::DefaultOut},
};

// 0x4000 is 16,384 bytes.
constexpr std::uint32_t DEVICE_LAYOUT_TRB_SIZE = 0x4000;

// N is deduced from the array, so tables of different lengths share this one search.
template <std::size_t N>
std::uint8_t route(const Route (&routes)[N], std::uint8_t streamId) {
    const auto* it = std::find_if(std::begin(routes), std::end(routes),
                                  [streamId](const Route& r) { return r.streamId == streamId; });
    if (it == std::end(routes)) {
        // Stream 2 on the default layout reaches this point and throws.
        throw WrongStreamIdException(streamId);
    }
    return it->endpoint;
}

} // namespace

WrongStreamIdException::WrongStreamIdException(std::uint8_t streamId) : std::runtime_error(createString(streamId)) {}

std::string WrongStreamIdException::createString(std::uint8_t streamId) {
    // The id is written as one character, not as decimal digits: id 65 gives "Invalid stream id:
    // A".
    return "Invalid stream id: " + std::string(1, static_cast<char>(streamId));
}

std::uint8_t DefaultEndpointStrategy::getInEndpoint(std::uint8_t streamId) { return route(IN_ROUTES, streamId); }
std::uint8_t DefaultEndpointStrategy::getOutEndpoint(std::uint8_t streamId) {
    return route(DEFAULT_OUT_ROUTES, streamId);
}
// 0 means the default layout wants no TRB size.
std::uint32_t DefaultEndpointStrategy::getEndpointTrbSize() const { return 0; }

std::uint8_t TolvaEndpointStrategy::getInEndpoint(std::uint8_t streamId) { return route(IN_ROUTES, streamId); }
std::uint8_t TolvaEndpointStrategy::getOutEndpoint(std::uint8_t streamId) { return route(TOLVA_OUT_ROUTES, streamId); }
std::uint32_t TolvaEndpointStrategy::getEndpointTrbSize() const { return DEVICE_LAYOUT_TRB_SIZE; }

std::uint8_t MerrinEndpointStrategy::getInEndpoint(std::uint8_t streamId) { return route(IN_ROUTES, streamId); }
std::uint8_t MerrinEndpointStrategy::getOutEndpoint(std::uint8_t streamId) {
    return route(MERRIN_OUT_ROUTES, streamId);
}
std::uint32_t MerrinEndpointStrategy::getEndpointTrbSize() const { return DEVICE_LAYOUT_TRB_SIZE; }

} // namespace qx::vorn::qx3::transport
