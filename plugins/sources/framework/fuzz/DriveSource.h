#pragma once

// A source plug-in driven over a mutated file as a host plays a clip: open,
// its range and format, frames forward from the start, backward from the end,
// a seek and a fetch into the middle, close. Whatever the file holds, each
// call answers; a picture handed out is whole (its lines within its buffer).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "vrkdatareader/targets/VideoSource.h"
#include "toolbox/timecode/VideoSystem.h"
#include "testsupport/fuzz_scratch.h"

namespace sourcefuzz {

// DATA as the file NAME in this process's scratch folder; its path.
inline std::string AsFile(const char* prefix, const char* name, const uint8_t* data, size_t size) {
  const std::string path = qvn::testsupport::FuzzScratchFolder(prefix) + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

// A file name for DATA that tells its container as a clip's own name would
// (some sources choose their reader by the name): MXF, AVI or QuickTime by
// their first bytes, OTHERWISE for anything else.
inline const char* NameByContainer(const uint8_t* data, size_t size, const char* otherwise) {
  if (size >= 4 && data[0] == 0x06 && data[1] == 0x0E && data[2] == 0x2B && data[3] == 0x34) return "clip.mxf";
  if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0) return "clip.avi";
  if (size >= 8) {
    for (const char* atom : {"ftyp", "moov", "mdat", "wide", "free", "skip"})
      if (std::memcmp(data + 4, atom, 4) == 0) return "clip.mov";
  }
  return otherwise;
}

inline void CheckTarget(const CVideoTarget* target) {
  if (target == nullptr) return;
  const CYUVFrame* frame = target->GetFrame();
  if (frame == nullptr) return;
  if (frame->width < 0 || frame->height < 0 || frame->width > 8192 || frame->height > 8192) std::abort();
}

// Frames in DIRECTION from where the source stands, each locked and freed.
inline void PlayFrames(IVideoSource& source, CTimeCode from, AVSource::Direction direction, int frames) {
  if (!from.IsValid()) return;
  // Filled at once; an answer other than 0 (the end reached first) still leaves what was filled.
  source.Preload(frames, direction);
  const int step = from.GetFieldsPerFrame() * (direction == AVSource::Forward ? 1 : -1);
  for (int i = 0; i < frames; ++i) {
    CTimeCode tc = from;
    if (direction == AVSource::Backward && tc.GetFieldCount() < static_cast<uint32_t>(-step * i)) break;
    tc.AddFields(step * i);
    if (CVideoTarget* target = source.LockVideoTarget(&tc, 0)) {
      CheckTarget(target);
      source.UnlockVideoTarget();
    }
  }
}

// Plays the file at PATH through SOURCE (a new plug-in object, freed here as a host frees it).
inline void DriveVideoSource(IVideoSource* source, const std::string& path, const char* options) {
  if (source == nullptr) return;
  if (source->Open(path.c_str(), options)) {
    CTimeCode in;
    CTimeCode out;
    bool flag = false;
    const int system = source->GetVideoSystem();
    source->GetDuration();
    source->GetFormatValue();
    source->IsProgressiveSource();
    source->GetFramesPerStep();
    if (source->GetTcIn(&in, &out, &flag) == 0 && in.IsValid() && out.IsValid()) {
      CTimeCode reached;
      if (source->GotoStart(&reached) == 0) PlayFrames(*source, reached, AVSource::Forward, 4);
      CTimeCode last;
      if (source->GotoEnd(&last) == 0) PlayFrames(*source, last, AVSource::Backward, 4);
      source->SetDirection(AVSource::Forward);
      if (out.GetFieldCount() > in.GetFieldCount()) {
        CTimeCode middle(in.GetFieldCount() + (out.GetFieldCount() - in.GetFieldCount()) / 2, in.GetVideoSystem());
        if (source->GotoTC(&middle, &reached) == 0) PlayFrames(*source, reached, AVSource::Forward, 2);
        if (source->FetchTC(&middle, &reached) == 0) {
          if (CVideoTarget* target = source->LockVideoTarget(&reached, 0)) {
            CheckTarget(target);
            source->UnlockVideoTarget();
          }
        }
      }
      source->IsEof(&out);
      source->IsBof(&in);
    } else if (VrkTbx::ClampVideoSystem(system) != VrkTbx::VS_NONE) {
      // No range (a still or a key layer): any field is served.
      for (const unsigned field : {0u, 1u, 7u, 1000u}) {
        const CTimeCode tc(field, VrkTbx::ClampVideoSystem(system));
        if (CVideoTarget* target = source->LockVideoTarget(&tc, 0)) {
          CheckTarget(target);
          source->UnlockVideoTarget();
        }
      }
    }
  }
  source->Close();
  source->SelfDelete();
}

}  // namespace sourcefuzz
