#pragma once

#include "vrkdatareader/targets/VideoTarget.h"

// The common first steps of a field split for the IMX and AVC-Intra
// decoders: checks of the decoded picture and the targets, and preparation
// of the field targets (geometry, frame information, timecodes, labels).
struct FieldSplitTexts {
  const char* source;
  const char* method;
  const char* nullSource;  // with one %s: "datas" or "YUVFrame"
  const char* nullTarget;
  const char* allocFirst;
  const char* allocSecond;
};

struct FieldSplitRequest {
  CVideoTarget* decoded = nullptr;  // the decoder's target
  CVideoTarget* first = nullptr;
  CVideoTarget* second = nullptr;  // may be null
  bool order = true;               // true: the first target gets the top field
  int fieldHeight = 0;             // lines of each field
  int printedHeight = 0;           // the bracketed height of the geometry message
  bool singleField = false;        // labels the first target a frame
};

// 0 when the split can go on, else the result: -1 no decoder target, -2 no
// decoded picture, -3 no first target.
int PrepareFieldTargets(const FieldSplitRequest& request, const FieldSplitTexts& texts);

// Frees the buffers of the targets given.
void FreeFieldBuffers(CVideoTarget* first, CVideoTarget* second);
