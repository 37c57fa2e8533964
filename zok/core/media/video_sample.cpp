/*
 * Implements video samples, which hold one buffer of picture data, and GOP samples, which gather
 * several pictures in one buffer with tables of their types and sizes. Both share buffer, channel
 * info and time limits through a common base and add their own video parameters. Deep copies check
 * first, then copy the shared parts through one function that undoes its changes on failure, and
 * update the remaining fields last. A GOP grows by appending picture data, and its tables record
 * what was added.
 */
#include "zok/core/media/video_sample.h"

#include "zok/core/media/check.h"
#include "zok/core/media/sample_impl.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace zok {

namespace {

// Snapshot of video parameters, put back when a later step of a copy fails.
class VideoParametersRollback {
public:
    explicit VideoParametersRollback(std::shared_ptr<IVideoParameters> target)
        : m_target(std::move(target)), m_saved(CreateVideoParameters(m_target)) {}
    // Runs while another exception is being handled, so it must not throw: an escaping exception
    // would end the program because of noexcept.
    void Restore() noexcept {
        try {
            m_target->DeepCopyFrom(m_saved);
        } catch (...) {
            // Same class on both sides: only an allocation could fail.
        }
    }

private:
    // Must stay declared before m_saved: members are initialized in declaration order, and the
    // snapshot is made from m_target because the constructor argument has been moved from by then.
    std::shared_ptr<IVideoParameters> m_target;
    std::shared_ptr<const IVideoParameters> m_saved;
};

// Copies parameters, channel info and buffer of another sample into the
// given objects, all or nothing.
void CopyVideoParts(const std::shared_ptr<IVideoParameters>& parameters, const std::shared_ptr<IChannelInfo>& channelInfo,
                    IBuffer& buffer, const std::shared_ptr<const IVideoParameters>& otherParameters,
                    const std::shared_ptr<const IChannelInfo>& otherChannelInfo, const IBuffer& otherBuffer) {
    CheckNotNull("video sample has no parameters", parameters);
    CheckNotNull("video sample has no channel info", channelInfo);
    CheckNotNull("video sample to copy has no parameters", otherParameters);
    CheckNotNull("video sample to copy has no channel info", otherChannelInfo);
    // Both snapshots are taken outside the try block: if making one throws, nothing has been
    // changed yet and there is nothing to restore.
    VideoParametersRollback savedParameters(parameters);
    detail::ChannelInfoRollback savedChannelInfo(channelInfo);
    try {
        parameters->DeepCopyFrom(otherParameters);
        channelInfo->DeepCopyFrom(otherChannelInfo);
        // The buffer has no snapshot, so its copy comes last. A step added after it could fail
        // with the old contents already overwritten.
        detail::CopyBufferContents(buffer, otherBuffer);
    } catch (...) {
        savedParameters.Restore();
        savedChannelInfo.Restore();
        // Rethrows the original exception, so the caller learns why the copy failed and not that a
        // rollback took place.
        throw;
    }
}

class VideoSample final : public detail::TSampleBase<IVideoSample> {
public:
    VideoSample(std::shared_ptr<IVideoParameters> parameters, std::shared_ptr<IChannelInfo> channelInfo,
                std::shared_ptr<IBuffer> buffer, const TimeLimits& limits)
        : TSampleBase(std::move(channelInfo), std::move(buffer), limits), m_parameters(std::move(parameters)) {}

    content_type GetContentType() const override { return kContentVideo; }

    // Empties the buffer object itself, so whoever else shares it sees size 0 too. Parameters,
    // channel info and time limits stay.
    void Clear() override {
        if (m_buffer) m_buffer->SetDataSize(0);
    }

    std::shared_ptr<IVideoParameters> GetParameters() override { return m_parameters; }
    std::shared_ptr<const IVideoParameters> GetParameters() const override { return m_parameters; }

    void DeepCopyFrom(const std::shared_ptr<const IVideoSample>& other) override {
        CheckNotNull("video sample to copy from is null", other);
        const std::shared_ptr<const IBuffer> from = other->GetData();
        const std::shared_ptr<IBuffer> to = detail::CheckCopyBuffers(from, m_buffer);
        const TimeLimits limits = other->GetTimeLimits();
        CopyVideoParts(m_parameters, m_channelInfo, *to, other->GetParameters(), other->GetChannelInfo(), *from);
        // Assigned after the last step that can throw, so a failed copy leaves the old time limits
        // in place.
        m_timeLimits = limits;
    }

private:
    std::shared_ptr<IVideoParameters> m_parameters;
};

// Pictures lie in the buffer in the order of the AddPicture calls, while the tables are ordered by
// index. Adding 100 bytes at index 0 and then 50 bytes at index 2 puts the second picture at
// offset 100 and gives sizes 100, 0, 50.
class GOPSample final : public detail::TSampleBase<IGOPSample> {
public:
    GOPSample(std::shared_ptr<IVideoParameters> parameters, std::shared_ptr<IChannelInfo> channelInfo,
              std::shared_ptr<IBuffer> buffer, const TimeLimits& limits, uint32_t maxGopLength)
        : TSampleBase(std::move(channelInfo), std::move(buffer), limits),
          m_parameters(std::move(parameters)),
          m_maxGopLength(maxGopLength),
          m_pictureTypes(maxGopLength, video_frame_type{}),
          m_pictureSizes(maxGopLength, 0) {}

    content_type GetContentType() const override { return kContentVideo; }

    void Clear() override {
        if (m_buffer) m_buffer->SetDataSize(0);
        // Filled in place, not emptied: the tables must keep their full length for AddPicture to
        // index them.
        std::fill(m_pictureTypes.begin(), m_pictureTypes.end(), video_frame_type{});
        std::fill(m_pictureSizes.begin(), m_pictureSizes.end(), 0u);
        m_iPictureTemporalReference = -1;
        m_gopType = gop_type{};
        m_numberOfPictures = 0;
    }

    std::shared_ptr<IVideoParameters> GetParameters() override { return m_parameters; }
    std::shared_ptr<const IVideoParameters> GetParameters() const override { return m_parameters; }
    gop_type GetGopType() const override { return m_gopType; }
    uint32_t GetMaxGopLength() const override { return m_maxGopLength; }
    uint32_t GetNumberOfPictures() const override { return m_numberOfPictures; }
    int32_t GetIPictureTemporalReference() const override { return m_iPictureTemporalReference; }
    std::vector<video_frame_type> GetPictureTypes() const override { return m_pictureTypes; }
    // Refers to the live table, so its contents follow later AddPicture, Clear and DeepCopyFrom
    // calls. GetPictureTypes returns a copy instead.
    const std::vector<uint32_t>& GetPictureSizes() const override { return m_pictureSizes; }
    void SetGopType(gop_type type) override { m_gopType = type; }
    // Sets the counter alone; the tables and the buffer stay as they are, and AddPicture counts on
    // from the new value.
    void SetNumberOfPictures(uint32_t count) override { m_numberOfPictures = count; }

    void AddPicture(const std::shared_ptr<const IVideoSample>& picture, uint32_t index, video_frame_type frameType,
                    gop_type gopType, int32_t temporalReference) override {
        CheckNotNull("picture to add to the GOP is null", picture);
        const std::shared_ptr<const IBuffer> pictureBuffer = picture->GetData();
        // A picture without a buffer counts as length 0 and is refused like an empty one.
        const uint32_t length = pictureBuffer ? pictureBuffer->GetDataSize() : 0;
        if (length == 0) ThrowRuntimeError("empty datasize for current video frame");
        // Indexes start at 0, so a maximum of 15 allows 0 to 14, and a maximum of 0 refuses every
        // picture.
        if (index >= m_maxGopLength) {
            ThrowRuntimeError("picture index (" + std::to_string(index) + ") exceeds max gop length (" +
                              std::to_string(m_maxGopLength) + ")");
        }
        CheckNotNull("GOP sample has no buffer", m_buffer);
        const uint32_t offset = m_buffer->GetDataSize();
        // Added in 64 bits so the check sees the true sum: 4294967000 + 1000 is 4294968000 and
        // fails, where 32 bits would wrap to 704.
        const uint64_t newSize = uint64_t{offset} + length;
        CheckLessOrEqual(newSize, "GOP buffer would exceed 4 GiB",
                         uint64_t{std::numeric_limits<uint32_t>::max()});
        if (m_buffer->GetCapacity() < newSize) m_buffer->Reserve(static_cast<uint32_t>(newSize));
        // Read the picture only now: growing may have moved it when the
        // picture shares the GOP's memory.
        std::memmove(m_buffer->GetInnerBuffer() + offset, pictureBuffer->GetInnerBuffer(), length);
        // The data size doubles as the write position of the next picture: after 300 bytes, a
        // picture of 200 goes to offset 300 and the size becomes 500.
        m_buffer->SetDataSize(static_cast<uint32_t>(newSize));
        // For other frame types the gopType and temporalReference arguments are ignored. If
        // several pictures of type 1 are added, the last one determines both values.
        if (static_cast<int32_t>(frameType) == 1) {
            m_gopType = gopType;
            m_iPictureTemporalReference = temporalReference;
        }
        // Using an index again replaces its table entries, yet the new bytes are still appended
        // and the count still rises.
        m_pictureTypes[index] = frameType;
        m_pictureSizes[index] = length;
        ++m_numberOfPictures;
    }

    void DeepCopyFrom(const std::shared_ptr<const IGOPSample>& other) override {
        CheckNotNull("GOP sample to copy from is null", other);
        const std::shared_ptr<const IBuffer> from = other->GetData();
        const std::shared_ptr<IBuffer> to = detail::CheckCopyBuffers(from, m_buffer);
        // The tables are as long as the maximum; copying between GOPs of
        // different maxima would break that.
        CheckEqual(other->GetMaxGopLength(), "GOP samples differ in maximum GOP length", m_maxGopLength);
        const TimeLimits limits = other->GetTimeLimits();
        // Copying the tables allocates and may throw, so it happens before this sample is touched.
        // The swaps at the end cannot fail, which keeps tables and buffer from the same GOP.
        std::vector<video_frame_type> types = other->GetPictureTypes();
        std::vector<uint32_t> sizes = other->GetPictureSizes();
        CopyVideoParts(m_parameters, m_channelInfo, *to, other->GetParameters(), other->GetChannelInfo(), *from);
        m_timeLimits = limits;
        m_gopType = other->GetGopType();
        m_numberOfPictures = other->GetNumberOfPictures();
        m_iPictureTemporalReference = other->GetIPictureTemporalReference();
        m_pictureTypes.swap(types);
        m_pictureSizes.swap(sizes);
    }

private:
    std::shared_ptr<IVideoParameters> m_parameters;
    gop_type m_gopType{};
    uint32_t m_numberOfPictures = 0;
    uint32_t m_maxGopLength;
    // Stays -1 until a picture of frame type 1 is added; Clear returns it to that value.
    int32_t m_iPictureTemporalReference = -1;
    // Both tables have m_maxGopLength entries from construction on. AddPicture checks its index
    // against that number, not against the table sizes, so a change to one must keep the other in
    // step.
    std::vector<video_frame_type> m_pictureTypes;
    std::vector<uint32_t> m_pictureSizes;
};

}  // namespace

// The buffer arrives as pointer to const but will be written to, so the object behind it must not
// have been created const. Parameters are stored unchecked; null ones make a later DeepCopyFrom
// into the sample fail.
std::shared_ptr<IVideoSample> CreateVideoSample(std::shared_ptr<IVideoParameters> parameters,
                                                std::shared_ptr<IChannelInfo> channelInfo,
                                                std::shared_ptr<const IBuffer> buffer, const TimeLimits& limits) {
    // The sample hands its buffer out mutable: Clear and DeepCopyFrom change
    // the buffer object itself.
    return std::make_shared<VideoSample>(std::move(parameters), std::move(channelInfo),
                                         std::const_pointer_cast<IBuffer>(std::move(buffer)), limits);
}

// Data already in the buffer is kept and has no table entries: with 100 bytes present, the first
// added picture starts at offset 100.
std::shared_ptr<IGOPSample> CreateGOP(std::shared_ptr<IVideoParameters> parameters,
                                      std::shared_ptr<IChannelInfo> channelInfo, std::shared_ptr<IBuffer> buffer,
                                      const TimeLimits& limits, uint32_t maxGopLength) {
    return std::make_shared<GOPSample>(std::move(parameters), std::move(channelInfo), std::move(buffer), limits,
                                       maxGopLength);
}

}  // namespace zok
