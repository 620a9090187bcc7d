/*
 * Turns raw USB descriptor bytes into libusb structures, reading them through a bounds-checked
 * cursor. The cursor yields a descriptor only when its stated length fits in the bytes that are
 * left. Parse reads the configuration header first. For each announced interface it then gathers
 * the consecutive alternate settings that share an interface number, each with its endpoints and
 * trailing class-specific bytes. Everything is first collected into plain ParsedAlt values. The
 * pointers inside the libusb structures are set to storage owned by the tree only after every
 * descriptor has parsed.
 */
#include "tests/support/DescriptorTree.h"

#include <optional>

namespace qx::test {

namespace {

constexpr std::size_t DEVICE_DESCRIPTOR_SIZE = 18;
constexpr std::size_t CONFIG_DESCRIPTOR_SIZE = 9;
constexpr std::size_t INTERFACE_DESCRIPTOR_SIZE = 9;
constexpr std::size_t ENDPOINT_DESCRIPTOR_SIZE = 7;

std::uint16_t le16(std::span<const std::uint8_t> raw, std::size_t at)
{
    // Little-endian: bytes 0x34 then 0x12 at `at` give 0x1234. The caller must keep at + 1 inside
    // the span.
    return static_cast<std::uint16_t>(raw[at] | (raw[at + 1] << 8));
}

// Walks descriptors, checking every length against the bytes left before reading.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> raw) : m_raw(raw) {}

    // The next descriptor's type when a whole, well-formed descriptor follows.
    [[nodiscard]] std::optional<std::uint8_t> peekType() const
    {
        // Byte 0 is the descriptor's length and byte 1 its type. A length below 2 would stall the
        // cursor (at 0) or leave out the type byte, so it counts as malformed, as does a length
        // running past the end.
        if (m_pos + 2 > m_raw.size() || m_raw[m_pos] < 2 || m_pos + m_raw[m_pos] > m_raw.size()) {
            return std::nullopt;
        }
        return m_raw[m_pos + 1];
    }

    // The next descriptor, when it has the type and at least the size.
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> take(std::uint8_t type, std::size_t minimum)
    {
        // An empty optional never equals `type`, so a malformed descriptor fails here before its
        // length byte is compared with `minimum`.
        if (peekType() != type || m_raw[m_pos] < minimum) {
            return std::nullopt;
        }
        // The whole stated length is taken, which may exceed `minimum`, so a longer descriptor
        // still advances the cursor past all of its bytes.
        const auto out = m_raw.subspan(m_pos, m_raw[m_pos]);
        m_pos += out.size();
        return out;
    }

    // Class-specific descriptors up to the next standard one; false when malformed.
    [[nodiscard]] bool takeExtra(Bytes& extra)
    {
        while (m_pos < m_raw.size()) {
            const auto type = peekType();
            if (!type) {
                return false;
            }
            // Stops without consuming the standard descriptor so that the caller's next take()
            // finds it. Running out of bytes also ends the loop with success.
            if (*type == LIBUSB_DT_INTERFACE || *type == LIBUSB_DT_ENDPOINT || *type == LIBUSB_DT_CONFIG ||
                *type == LIBUSB_DT_DEVICE) {
                break;
            }
            extra.insert(extra.end(), m_raw.begin() + static_cast<std::ptrdiff_t>(m_pos),
                         m_raw.begin() + static_cast<std::ptrdiff_t>(m_pos + m_raw[m_pos]));
            m_pos += m_raw[m_pos];
        }
        return true;
    }

    // The interface number of a following interface descriptor.
    [[nodiscard]] std::optional<std::uint8_t> nextInterfaceNumber() const
    {
        if (peekType() != LIBUSB_DT_INTERFACE || m_raw[m_pos] < INTERFACE_DESCRIPTOR_SIZE) {
            return std::nullopt;
        }
        // Byte 2 of an interface descriptor is its interface number. The size check keeps this
        // read inside the descriptor.
        return m_raw[m_pos + 2];
    }

private:
    std::span<const std::uint8_t> m_raw;
    std::size_t m_pos = 0;
};

struct ParsedAlt {
    libusb_interface_descriptor descriptor{};
    Bytes extra;
    std::vector<libusb_endpoint_descriptor> endpoints;
    std::vector<Bytes> endpointExtras;
};

std::optional<ParsedAlt> parseAltSetting(Reader& reader)
{
    const auto raw = reader.take(LIBUSB_DT_INTERFACE, INTERFACE_DESCRIPTOR_SIZE);
    if (!raw) {
        return std::nullopt;
    }
    ParsedAlt alt;
    const auto& r = *raw;
    // The nine header bytes map in order onto the libusb fields. The endpoint and extra pointers
    // stay null until Parse links them.
    alt.descriptor = {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], nullptr, nullptr, 0};
    if (!reader.takeExtra(alt.extra)) {
        return std::nullopt;
    }
    for (std::uint8_t i = 0; i < alt.descriptor.bNumEndpoints; ++i) {
        const auto ep = reader.take(LIBUSB_DT_ENDPOINT, ENDPOINT_DESCRIPTOR_SIZE);
        Bytes extra;
        if (!ep || !reader.takeExtra(extra)) {
            return std::nullopt;
        }
        const auto& e = *ep;
        // A 9-byte endpoint descriptor carries refresh and synch bytes at offsets 7 and 8. A
        // 7-byte one leaves both zero.
        const std::uint8_t refresh = e.size() > 7 ? e[7] : 0;
        const std::uint8_t synch = e.size() > 8 ? e[8] : 0;
        alt.endpoints.push_back({e[0], e[1], e[2], e[3], le16(e, 4), e[6], refresh, synch, nullptr, 0});
        alt.endpointExtras.push_back(std::move(extra));
    }
    return alt;
}

} // namespace

bool ParseDeviceDescriptor(std::span<const std::uint8_t> raw, libusb_device_descriptor& out)
{
    // Both the span and the stated length must reach 18 bytes. Any bytes past 18 are ignored.
    if (raw.size() < DEVICE_DESCRIPTOR_SIZE || raw[0] < DEVICE_DESCRIPTOR_SIZE || raw[1] != LIBUSB_DT_DEVICE) {
        return false;
    }
    out = {raw[0], raw[1], le16(raw, 2), raw[4], raw[5], raw[6], raw[7], le16(raw, 8), le16(raw, 10),
           le16(raw, 12), raw[14], raw[15], raw[16], raw[17]};
    return true;
}

std::unique_ptr<ConfigDescriptorTree> ConfigDescriptorTree::Parse(std::span<const std::uint8_t> raw)
{
    if (raw.size() < CONFIG_DESCRIPTOR_SIZE) {
        return nullptr;
    }
    // Like libusb, trust wTotalLength only as far as the bytes go.
    Reader reader(raw.first(std::min<std::size_t>(raw.size(), le16(raw, 2))));
    const auto header = reader.take(LIBUSB_DT_CONFIG, CONFIG_DESCRIPTOR_SIZE);
    if (!header) {
        return nullptr;
    }
    std::unique_ptr<ConfigDescriptorTree> tree(new ConfigDescriptorTree);
    const auto& h = *header;
    tree->m_config = {h[0], h[1], le16(h, 2), h[4], h[5], h[6], h[7], h[8], nullptr, nullptr, 0};
    // The configuration's extra bytes become the deque's first element. Later emplace_back calls
    // on a deque leave this reference valid.
    Bytes& configExtra = tree->m_extras.emplace_back();
    if (!reader.takeExtra(configExtra)) {
        return nullptr;
    }
    std::vector<std::vector<ParsedAlt>> interfaces;
    for (std::uint8_t i = 0; i < tree->m_config.bNumInterfaces; ++i) {
        std::vector<ParsedAlt>& alts = interfaces.emplace_back();
        const auto number = reader.nextInterfaceNumber();
        // Settings with the same number group together. For numbers 0, 0, 1 and bNumInterfaces 2,
        // the first pass takes two settings and the second takes one. When no interface descriptor
        // follows, `number` is empty, `alts` stays empty and the check below fails.
        while (number && reader.nextInterfaceNumber() == number) {
            auto alt = parseAltSetting(reader);
            if (!alt) {
                return nullptr;
            }
            alts.push_back(std::move(*alt));
        }
        if (alts.empty()) {
            return nullptr;
        }
    }
    // Link the tree only now: its vectors do not move any more.
    tree->m_config.extra = configExtra.data();
    tree->m_config.extra_length = static_cast<int>(configExtra.size());
    tree->m_interfaces.resize(interfaces.size());
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        auto& alts = tree->m_altSettings.emplace_back();
        for (ParsedAlt& parsed : interfaces[i]) {
            // Moving a vector keeps its buffer, and deque emplace_back keeps earlier elements in
            // place, so the data pointers stored below stay valid as more entries are added.
            auto& endpoints = tree->m_endpoints.emplace_back(std::move(parsed.endpoints));
            for (std::size_t e = 0; e < endpoints.size(); ++e) {
                Bytes& extra = tree->m_extras.emplace_back(std::move(parsed.endpointExtras[e]));
                endpoints[e].extra = extra.data();
                endpoints[e].extra_length = static_cast<int>(extra.size());
            }
            Bytes& extra = tree->m_extras.emplace_back(std::move(parsed.extra));
            parsed.descriptor.endpoint = endpoints.data();
            parsed.descriptor.extra = extra.data();
            parsed.descriptor.extra_length = static_cast<int>(extra.size());
            alts.push_back(parsed.descriptor);
        }
        // `alts` is complete at this point, so its data pointer no longer moves. m_interfaces was
        // sized before the loop and is not resized again.
        tree->m_interfaces[i] = {alts.data(), static_cast<int>(alts.size())};
    }
    tree->m_config.interface = tree->m_interfaces.data();
    return tree;
}

} // namespace qx::test
