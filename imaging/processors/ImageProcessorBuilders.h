#pragma once

#include <cstdint>

#include "imaging/processors/ImageProcessorImp.h"

// The implementation for a normalised layout code and the processor
// capabilities in force (ImageProcessorHasMMX/SSE2); null for an unknown code.
IImageProcessorImp* BuildImageProcessorImp(uint32_t normalisedFourCC, int threads);
