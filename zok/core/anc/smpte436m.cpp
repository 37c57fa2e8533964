/*
 * Turns a picture's ancillary samples into one 436m element and back, with one writer and one
 * reader that both take the layout as a switch. The writer walks the samples, drops families it
 * does not carry, appends a packet for the others and puts the packet count into the head last.
 * The reader takes that count from the head and steps from packet to packet, checking lengths
 * against the bytes left. The public functions merely pick the layout, and no state is kept
 * between calls.
 */
#include "zok/core/anc/smpte436m.h"

#include "zok/core/media/check.h"
#include "zok/core/parsers/byte_order.h"

#include <cstring>

namespace zok {

namespace {

constexpr std::uint8_t k8BitLumaCoding = 4;
constexpr std::uint32_t kPlainHead = 2;
constexpr std::uint32_t kToolkitHead = 7;
constexpr char kToolkitTag[] = "TLANC";
constexpr std::uint32_t kMaxUserData = 255;

enum class Layout { Plain, Toolkit };

bool IsWritten(const IAncillaryParameters& parameters) {
    const MediaTypes::ancillaryFamily family = parameters.GetAncillaryFamily();
    return family == MediaTypes::closed_caption_cea708 || family == MediaTypes::World_System_Teletex;
}

// DID, SDID and data count (3 bytes) plus the user data, rounded up to a multiple of 4: 73 user
// bytes give 76 with no padding, 74 give 80 with 3 padding bytes.
std::uint32_t PlainArrayCount(std::uint32_t userData) { return (userData + 3 + 3) / 4 * 4; }

std::shared_ptr<IBuffer> Mux(const std::vector<std::shared_ptr<IAncillarySample>>& samples, Layout layout) {
    const std::uint32_t head = layout == Layout::Plain ? kPlainHead : kToolkitHead;
    auto buffer = CreateBuffer();
    buffer->Allocate(head);
    std::uint8_t* out = buffer->GetInnerBuffer();
    std::memset(out, 0, head);
    if (layout == Layout::Toolkit) std::memcpy(out, kToolkitTag, 5);

    std::uint32_t position = head;
    std::uint16_t count = 0;
    for (const auto& sample : samples) {
        CheckNotNull("ancillary sample to mux is null", sample);
        const std::shared_ptr<const IAncillarySample> constSample = sample;
        const std::shared_ptr<const IAncillaryParameters> parameters = constSample->GetParameters();
        CheckNotNull("ancillary sample to mux has no parameters", parameters);
        // Skipped before the payload is looked at, so a sample of another family needs parameters
        // but may have a null or longer payload.
        if (!IsWritten(*parameters)) continue;
        const std::shared_ptr<const IBuffer> payload = constSample->GetData();
        CheckNotNull("ancillary sample to mux has no payload", payload);
        const std::uint32_t n = payload->GetDataSize();
        CheckLessOrEqual(n, kMaxUserData, "ancillary user data longer than one data count (255 bytes)");
        CheckLess(count, 0xFFFFu, "too many ancillary packets for one 436m element");

        // Plain: 14 bytes of fixed fields, then the padded array, so 73 user bytes take 90.
        // Toolkit: 6 bytes of fields, then flag (3), DID, SDID, count and checksum around the
        // data, so 73 take 86.
        const std::uint32_t packet = layout == Layout::Plain ? 14 + PlainArrayCount(n) : n + 7 + 6;
        // The bytes written so far are declared as data before the buffer grows, and p is fetched
        // after Reserve, because growth may move the storage.
        buffer->SetDataSize(position);
        buffer->Reserve(position + packet);
        std::uint8_t* p = buffer->GetInnerBuffer() + position;
        WriteMSBi16(parameters->GetLineNumber(), p);
        Writei8(static_cast<std::uint8_t>(parameters->GetWrappingType()), p + 2);
        Writei8(k8BitLumaCoding, p + 3);
        std::uint8_t* user = nullptr;
        if (layout == Layout::Plain) {
            // The sample count leaves out the padding, while the array count below includes it: 77
            // and 80 for 74 user bytes.
            WriteMSBi16(static_cast<std::uint16_t>(n + 3), p + 4);
            WriteMSBi32(PlainArrayCount(n), p + 6);
            WriteMSBi32(1, p + 10);
            Writei8(parameters->GetDataId(), p + 14);
            Writei8(parameters->GetSecondDataId(), p + 15);
            Writei8(static_cast<std::uint8_t>(n), p + 16);
            user = p + 17;
            std::memset(user + n, 0, PlainArrayCount(n) - (n + 3));
        } else {
            WriteMSBi16(static_cast<std::uint16_t>(n + 7), p + 4);
            Writei8(0x00, p + 6);
            Writei8(0xFF, p + 7);
            Writei8(0xFF, p + 8);
            Writei8(parameters->GetDataId(), p + 9);
            Writei8(parameters->GetSecondDataId(), p + 10);
            Writei8(static_cast<std::uint8_t>(n), p + 11);
            user = p + 12;
            Writei8(0, user + n);  // checksum, not computed by this layout
        }
        if (n > 0) std::memcpy(user, payload->GetInnerBuffer(), n);
        position += packet;
        ++count;
    }
    // Written last because skipped samples do not count. The field is the final two bytes of the
    // head: offset 0 in the plain layout, 5 behind the tag.
    WriteMSBi16(count, buffer->GetInnerBuffer() + (layout == Layout::Plain ? 0 : 5));
    buffer->SetDataSize(position);
    return buffer;
}

// The element holds neither time nor track, so the sample gets start 0, duration 0 and a new
// track; a caller that needs real times must supply them.
std::shared_ptr<IAncillarySample> MakeSample(std::uint8_t did, std::uint8_t sdid, std::uint8_t wrapping,
                                             std::uint16_t line, const std::uint8_t* user, std::uint32_t n) {
    auto parameters =
        CreateAncillaryParameters(did, sdid, static_cast<MediaTypes::ancillaryWrappingType>(wrapping), line);
    auto buffer = CreateBuffer(user, n);
    auto track = CreateTrack("334m", 0, kContentAncillary, 1, CreateTrackCreatorIdentifier(""));
    auto channelInfo = CreateChannelInfo(track, {});
    return CreateAncillarySample(parameters, channelInfo, buffer, TimeLimits(0, 1, 1, 0));
}

std::vector<std::shared_ptr<IAncillarySample>> Demux(const std::uint8_t* data, std::uint32_t size, Layout layout) {
    std::vector<std::shared_ptr<IAncillarySample>> samples;
    const std::uint32_t head = layout == Layout::Plain ? kPlainHead : kToolkitHead;
    if (data == nullptr || size < (layout == Layout::Plain ? 17u : 22u)) return samples;

    std::uint32_t packets = ReadMSBi16(data + head - 2);
    std::uint32_t left = size - head;
    const std::uint8_t* p = data + head;
    // Ends at the declared count or when fewer than 8 bytes remain, so an element that stops early
    // after a complete packet gives the samples found, without an error.
    while (packets > 0 && left >= 8) {
        CheckEqual(k8BitLumaCoding, "Only 8-bit luma samples supported !!!", Readi8(p + 3));
        const std::uint32_t sampleCount = ReadMSBi16(p + 4);
        CheckNotEqual(sampleCount, "empty payload sample size", 0u);
        CheckLess(sampleCount, "payload sample size bigger than left size", left);

        std::uint64_t packet = 0;
        std::uint32_t userOffset = 0;
        std::uint32_t n = 0;
        std::uint8_t did = 0;
        std::uint8_t sdid = 0;
        if (layout == Layout::Plain) {
            CheckLessOrEqual(17u, left, "436m packet header runs past the element");
            // Count times element size is computed in 64 bits, since the product of two 32-bit
            // values could wrap and make a huge packet look small. The largest product plus 14
            // still fits.
            packet = 14 + std::uint64_t{ReadMSBi32(p + 6)} * ReadMSBi32(p + 10);
            did = Readi8(p + 14);
            sdid = Readi8(p + 15);
            n = Readi8(p + 16);
            userOffset = 17;
            CheckLessOrEqual(std::uint64_t{userOffset} + n, packet, "436m user data runs past its packet");
        } else {
            // Flag, DID, SDID, data count and checksum take 7 bytes.
            CheckGreaterOrEqual(sampleCount, 7u, "toolkit 436m packet shorter than an ancillary packet");
            packet = std::uint64_t{sampleCount} + 6;
            // The packet must lie inside the element before its DID and SDID are read.
            CheckLessOrEqual(packet, std::uint64_t{left}, "436m packet runs past the element");
            did = Readi8(p + 9);
            sdid = Readi8(p + 10);
            // The length comes from the sample count: 80 samples less the 7 framing bytes leave 73
            // user bytes. The check for at least 7 keeps this from wrapping.
            n = sampleCount - 7;
            userOffset = 12;
            CheckLessOrEqual(n, kMaxUserData, "toolkit 436m user data longer than 255 bytes");
        }
        // With packet no larger than left, the user bytes lie inside the element, the cast below
        // loses nothing and left cannot wrap.
        CheckLessOrEqual(packet, left, "436m packet runs past the element");
        samples.push_back(MakeSample(did, sdid, Readi8(p + 2), ReadMSBi16(p), p + userOffset, n));
        p += packet;
        left -= static_cast<std::uint32_t>(packet);
        --packets;
    }
    return samples;
}

}  // namespace

std::shared_ptr<IBuffer> MuxAncillarySamplesTo436m(const std::vector<std::shared_ptr<IAncillarySample>>& samples) {
    return Mux(samples, Layout::Plain);
}

std::shared_ptr<IBuffer> MuxAncillarySamplesTo436mTrimlock(
    const std::vector<std::shared_ptr<IAncillarySample>>& samples) {
    return BuildTrimlock436MAncillaryPacketFromAncillarySamples(samples);
}

std::shared_ptr<IBuffer> BuildTrimlock436MAncillaryPacketFromAncillarySamples(
    std::vector<std::shared_ptr<IAncillarySample>> samples) {
    return Mux(samples, Layout::Toolkit);
}

std::vector<std::shared_ptr<IAncillarySample>> Demux436m(const std::uint8_t* data, std::uint32_t size) {
    return Demux(data, size, Layout::Plain);
}

std::vector<std::shared_ptr<IAncillarySample>> Demux436mTrimlock(const std::uint8_t* data, std::uint32_t size) {
    return Demux(data, size, Layout::Toolkit);
}

}  // namespace zok
