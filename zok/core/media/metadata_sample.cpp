/*
 * Adds a typed key/value set to the shared sample base, which is handed the channel info, buffer
 * and time limits. The typed calls are generated by a macro and pass straight to that set, while
 * Clear and DeepCopyFrom treat buffer and set together.
 */
#include "zok/core/media/metadata_sample.h"

#include "zok/core/media/check.h"
#include "zok/core/media/sample_impl.h"

#include <utility>

namespace zok {

namespace {

class MetadataSample final : public detail::TSampleBase<IMetadataSample> {
public:
    MetadataSample(std::shared_ptr<IChannelInfo> channelInfo, std::shared_ptr<IBuffer> buffer,
                   const TimeLimits& limits)
        : TSampleBase(std::move(channelInfo), std::move(buffer), limits), m_parameters(CreateGenericParameters()) {}

    content_type GetContentType() const override { return kContentMetadata; }

    // The buffer may be missing and is tested; the parameter set is created by the constructor and
    // needs no test. Channel info and time limits are left alone.
    void Clear() override {
        if (m_buffer) m_buffer->SetDataSize(0);
        m_parameters->Clear();
    }

// Expanded once per entry of the type list that also declares these calls in the interface, so a
// type added there gets its declarations and bodies together. ID is not used here.
#define ZOK_METADATA_FORWARD(NAME, TYPE, ID)                                                              \
    void Add##NAME(const std::string& key, const TYPE& value) override { m_parameters->Add##NAME(key, value); } \
    TYPE Get##NAME(const std::string& key) const override { return m_parameters->Get##NAME(key); }          \
    void Set##NAME(const std::string& key, const TYPE& value) override { m_parameters->Set##NAME(key, value); } \
    bool Has##NAME(const std::string& key) const override { return m_parameters->Has##NAME(key); }          \
    void Remove##NAME(const std::string& key) override { m_parameters->Remove##NAME(key); }
    ZOK_GENERIC_PARAMETER_TYPES(ZOK_METADATA_FORWARD)
#undef ZOK_METADATA_FORWARD

    void DeepCopyFrom(const std::shared_ptr<const IMetadataSample>& other) override {
        CheckNotNull("metadata sample to copy from is null", other);
        const std::shared_ptr<const IBuffer> from = other->GetData();
        // The buffers are checked against each other before anything in this sample changes.
        const std::shared_ptr<IBuffer> to = detail::CheckCopyBuffers(from, m_buffer);
        // Only this class gives access to its parameter set. For another implementation of the
        // interface the cast yields null, the bytes alone are copied and this sample's set stays
        // as it is.
        const auto* otherSample = dynamic_cast<const MetadataSample*>(other.get());
        // The set is staged first so that a failure leaves this sample as it was.
        std::shared_ptr<IGenericParameters> parameters =
            otherSample ? CreateGenericParameters(otherSample->m_parameters) : nullptr;
        detail::CopyBufferContents(*to, *from);
        // Fills the existing set instead of replacing the pointer, so the sample keeps the same
        // set object for its whole life.
        if (parameters) m_parameters->CopyFrom(parameters);
    }

private:
    // Owned by the sample; never empty.
    std::shared_ptr<IGenericParameters> m_parameters;
};

}  // namespace

std::shared_ptr<IMetadataSample> CreateMetadataSample(std::shared_ptr<IChannelInfo> channelInfo,
                                                      std::shared_ptr<IBuffer> buffer, const TimeLimits& limits) {
    return std::make_shared<MetadataSample>(std::move(channelInfo), std::move(buffer), limits);
}

}  // namespace zok
