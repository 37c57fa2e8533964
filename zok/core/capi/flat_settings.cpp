// Flat functions that take no handle: process settings and factories.

#include "zok/core/capi/flat_frame.h"
#include "zok/core/capi/flat_interface.h"

#include "zok/core/media/info_container.h"
#include "zok/core/params/generic_parameters.h"

#include <log4cxx/helpers/loglog.h>

using namespace zok::capi;

extern "C" {

// Only the logging library's own diagnostics; loggers and appenders keep
// their configuration.
_zokResult zokCore_Settings_Mutable_EnableLogging(void) {
    return Frame([] { log4cxx::helpers::LogLog::setQuietMode(false); });
}

_zokResult zokCore_Settings_Mutable_DisableLogging(void) {
    return Frame([] { log4cxx::helpers::LogLog::setQuietMode(true); });
}

_zokResult zokCore_Factories_Mutable_CreateGenericParameters(zokIGenericParametersHandle* parameters) {
    const char* function = __func__;
    return Frame([&] {
        CheckOutput(parameters, function);
        *parameters = NewHandleOrNull<zokIGenericParametersHandle>(zok::CreateGenericParameters());
    });
}

_zokResult zokCore_Factories_Mutable_CreatePCM48KSingleChannelInfoContainer(zokIInfoContainerHandle* container,
                                                                           zokIInfoContainerHandle source) {
    const char* function = __func__;
    return Frame([&] {
        CheckOutput(container, function);
        *container = NewHandleOrNull<zokIInfoContainerHandle>(zok::CreatePCM48KSingleChannelInfoContainer(Other(source)));
    });
}

}  // extern "C"
