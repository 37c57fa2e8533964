#include "zok/core/media/display_duration_counter.h"

#include <algorithm>

namespace zok {

namespace {

// MPEG-2 parameters of the first sample when it is long-GOP MPEG-2.
std::shared_ptr<const Mpeg2VideoParameters> LongGopMpeg2Parameters(
    const std::vector<std::shared_ptr<IVideoSample>>& samples) {
    if (samples.empty() || !samples.front()) return nullptr;
    const std::shared_ptr<const IVideoSample> first = samples.front();
    std::shared_ptr<const IVideoParameters> parameters = first->GetParameters();
    if (!parameters || static_cast<int32_t>(parameters->GetVideoCodecFamily()) != 8) return nullptr;
    auto mpeg2 = std::dynamic_pointer_cast<const Mpeg2VideoParameters>(parameters);
    if (!mpeg2 || static_cast<int32_t>(mpeg2->GetMpeg2Codec()) != 2) return nullptr;
    return mpeg2;
}

class CGenericDisplayDurationCounter final : public IDisplayDurationCounter {
public:
    int32_t Count(const std::vector<std::shared_ptr<IVideoSample>>&) override { return ++m_count; }
    int32_t CountAtEnd() const override { return m_count; }

private:
    int32_t m_count = 0;
};

// Pictures arrive in coded order; a picture counts once every picture of
// lower temporal reference since the last I picture has been seen.
class CMpeg2DisplayDurationCounter final : public IDisplayDurationCounter {
public:
    int32_t Count(const std::vector<std::shared_ptr<IVideoSample>>& samples) override {
        if (auto mpeg2 = LongGopMpeg2Parameters(samples)) {
            if (static_cast<int32_t>(mpeg2->GetVideoFrameType()) == 1) {
                std::sort(m_references.begin(), m_references.end());
                m_total += RunCount();
                m_references.clear();
            }
            m_references.push_back(mpeg2->GetTemporalReference());
        }
        std::sort(m_references.begin(), m_references.end());
        m_shown = RunCount() + m_total;
        return m_shown;
    }

    int32_t CountAtEnd() const override {
        return std::max(m_shown, m_total + static_cast<int32_t>(m_references.size()));
    }

private:
    // Entries counted from 0 while each follows the previous one by 0 or 1;
    // after a gap the walk goes on from the entry behind it.
    int32_t RunCount() const {
        if (m_references.empty() || m_references.front() != 0) return 0;
        int32_t count = 0;
        int32_t previous = 0;
        for (int16_t reference : m_references) {
            if (reference == previous || reference == previous + 1) ++count;
            previous = reference;
        }
        return count;
    }

    std::vector<int16_t> m_references;
    int32_t m_total = 0;
    int32_t m_shown = 0;
};

}  // namespace

std::unique_ptr<IDisplayDurationCounter> CreateDisplayDurationCounter(
    const std::vector<std::shared_ptr<IVideoSample>>& samples) {
    if (LongGopMpeg2Parameters(samples)) return std::make_unique<CMpeg2DisplayDurationCounter>();
    return std::make_unique<CGenericDisplayDurationCounter>();
}

}  // namespace zok
