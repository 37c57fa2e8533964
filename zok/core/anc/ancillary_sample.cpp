/*
 * Implements the ancillary sample, which joins a buffer of packet bytes with parameters, channel
 * info and time limits, and builds a ready-made empty CEA-708 caption sample. The parameters
 * pointer is stored unchecked at creation, so the methods that depend on it test for null when
 * they are called. Copying writes into the parameters and channel info already held and does not
 * swap the pointers, so other holders of those objects see the new values.
 */
#include "zok/core/anc/ancillary_sample.h"

#include "zok/core/media/check.h"
#include "zok/core/media/sample_impl.h"

#include <array>
#include <utility>

namespace zok {

namespace {

class AncillarySample final : public detail::TSampleBase<IAncillarySample> {
public:
    AncillarySample(std::shared_ptr<IAncillaryParameters> parameters, std::shared_ptr<IChannelInfo> channelInfo,
                    std::shared_ptr<IBuffer> buffer, const TimeLimits& limits)
        : TSampleBase(std::move(channelInfo), std::move(buffer), limits), m_parameters(std::move(parameters)) {}

    content_type GetContentType() const override { return kContentAncillary; }

    // Only the data size is reset. The buffer itself, the parameters, the channel info and the
    // time limits stay, so the sample can be filled again; without a buffer nothing happens.
    void Clear() override {
        if (m_buffer) m_buffer->SetDataSize(0);
    }

    std::shared_ptr<IAncillaryParameters> GetParameters() override { return m_parameters; }
    std::shared_ptr<const IAncillaryParameters> GetParameters() const override { return m_parameters; }

    // Everything is fetched and checked before the first write, so a null on either side throws
    // with this sample unchanged. New checks belong above the buffer copy for the same reason.
    void DeepCopyFrom(const std::shared_ptr<const IAncillarySample>& other) override {
        CheckNotNull("ancillary sample to copy from is null", other);
        const std::shared_ptr<const IBuffer> from = other->GetData();
        const std::shared_ptr<IBuffer> to = detail::CheckCopyBuffers(from, m_buffer);
        const std::shared_ptr<const IAncillaryParameters> otherParameters = other->GetParameters();
        const std::shared_ptr<const IChannelInfo> otherChannelInfo = other->GetChannelInfo();
        CheckNotNull("ancillary sample has no parameters", m_parameters);
        CheckNotNull("ancillary sample has no channel info", m_channelInfo);
        CheckNotNull("ancillary sample to copy has no parameters", otherParameters);
        CheckNotNull("ancillary sample to copy has no channel info", otherChannelInfo);
        const TimeLimits limits = other->GetTimeLimits();
        // Parameter and channel-info copies cannot fail; the buffer copy
        // (allocation) goes first so that its failure changes nothing.
        detail::CopyBufferContents(*to, *from);
        // Copies values into the held objects, so both samples keep separate parameters and
        // channel info.
        m_parameters->DeepCopyFrom(otherParameters);
        m_channelInfo->DeepCopyFrom(otherChannelInfo);
        m_timeLimits = limits;
    }

    // Parameters are required although they are not used here: a sample without them refuses a
    // payload even when it has a buffer.
    void SetPayload(const uint8_t* data, uint32_t length) override {
        if (!m_parameters || !m_buffer) ThrowRuntimeError("Nullptr parameter");
        m_buffer->SetData(data, length);
    }

private:
    std::shared_ptr<IAncillaryParameters> m_parameters;
};

// DID 0x61, SDID 0x01, data count 73, then a caption distribution packet
// (identifier 0x9669, length 73, 29.97 Hz, flags 0x43, counter 0xC831) with two
// erase-displayed-memory codes, two caption-channel triplets and sixteen
// fillers. The final checksum makes the packet's 73 bytes sum to 0 modulo 256.
constexpr std::array<uint8_t, 76> kEmptyCea708Packet = {
    0x61, 0x01, 0x49,                                                  // DID, SDID, data count
    0x96, 0x69, 0x49, 0x4F, 0x43, 0xC8, 0x31,                          // CDP header
    0x72, 0xF4,                                                        // cc_data section, 20 triplets
    0xFC, 0x94, 0x2C, 0xFD, 0x94, 0x2C, 0xFF, 0x00, 0x00, 0xFE, 0x8F, 0x00,
    0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00,
    0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00,
    0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00,
    0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00, 0xFA, 0x00, 0x00,
    0x74, 0xC8, 0x31, 0xB5,                                            // footer, checksum
};

}  // namespace

std::shared_ptr<IAncillarySample> CreateAncillarySample(std::shared_ptr<IAncillaryParameters> parameters,
                                                        std::shared_ptr<IChannelInfo> channelInfo,
                                                        std::shared_ptr<IBuffer> buffer, const TimeLimits& limits) {
    return std::make_shared<AncillarySample>(std::move(parameters), std::move(channelInfo), std::move(buffer),
                                             limits);
}

// Puts together a new sample on each call; no sample is cached between calls.
std::shared_ptr<IAncillarySample> CreateEmptyCC_708_334M() {
    // All 76 bytes go in: the two identifiers and the count byte, then the 73 bytes (0x49) which
    // that count announces.
    auto buffer = CreateBuffer(kEmptyCea708Packet.data(), static_cast<uint32_t>(kEmptyCea708Packet.size()));
    // The track carries the same content type that the sample reports from GetContentType.
    auto track = CreateTrack("Empty cc track", 0, kContentAncillary, 1, CreateTrackCreatorIdentifier(""));
    auto channelInfo = CreateChannelInfo(std::move(track), {});
    // The identifiers come from the helper's table and must equal the first two bytes of the
    // packet, 0x61 and 0x01. A change to the cea708 row would make the parameters disagree with
    // the payload.
    auto parameters = CreateAncillaryParameters(
        AncillaryIdHelper::GetDataId(MediaTypes::closed_caption_cea708),
        AncillaryIdHelper::GetSecondDataId(MediaTypes::closed_caption_cea708), MediaTypes::VANC_Field1, 14);
    return CreateAncillarySample(std::move(parameters), std::move(channelInfo), std::move(buffer),
                                 TimeLimits(0, 100, 5994, 0));
}

}  // namespace zok
