#include "zokservices/ipp/IppExports.h"

#include "zok/core/media/filter_nanny.h"
#include "zokservices/ipp/IPPAudioResamplingFilter.h"

namespace zok {

std::shared_ptr<IMediaFilter> CreateIPPAudioResampling() {
    return CreateMediaFilterNanny(std::make_shared<IPPAudioResamplingFilter>());
}

}  // namespace zok
