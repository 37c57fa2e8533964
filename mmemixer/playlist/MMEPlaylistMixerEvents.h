/*
 * Lets the mixer put off the loading and unloading of clips and effects by wrapping each request
 * in a small object. The mixer creates an event with plain ids and posts it to a queue, whose
 * thread later calls Run, which goes straight back into the mixer. Since no element pointer is
 * stored, a clip or effect may be removed between the posting and the run without leaving a
 * dangling pointer in the event. The mixer itself is held by a raw pointer and has to outlive the
 * events queued for it.
 */
#pragma once

#include "mmemixer/MMEEventQueueThread.h"
#include "mmemixer/playlist/MMEPlaylistMixer.h"

// The jobs the playlist mixer queues on its event-queue threads: each keeps
// the mixer and its arguments and runs the by-id operation it names.

class CMMEPlaylistMixer::CVideoPreloadEvent : public IMMEEvent {
 public:
  // The index comes first and the edit id fourth, while the mixer's method takes the edit id
  // first. All are ints, so a swapped pair would compile without a warning.
  CVideoPreloadEvent(CMMEPlaylistMixer* m, int index, int reverse, int editId, bool repeat)
      : m_mixer(m), m_index(index), m_reverse(reverse), m_editId(editId), m_repeat(repeat) {}
  void Run() override { m_mixer->_videoPreloadById(m_editId, m_index, m_reverse, m_repeat); }
  // Nothing is acquired when the event is built, so a job dropped before it runs has nothing to
  // undo.
  void Cancel() override {}

 private:
  CMMEPlaylistMixer* m_mixer;
  int m_index, m_reverse, m_editId;
  bool m_repeat;
};

class CMMEPlaylistMixer::CAudioPreloadEvent : public IMMEEvent {
 public:
  CAudioPreloadEvent(CMMEPlaylistMixer* m, int index, int reverse, int editId, bool repeat)
      : m_mixer(m), m_index(index), m_reverse(reverse), m_editId(editId), m_repeat(repeat) {}
  void Run() override { m_mixer->_audioPreloadById(m_editId, m_index, m_reverse, m_repeat); }
  void Cancel() override {}

 private:
  CMMEPlaylistMixer* m_mixer;
  int m_index, m_reverse, m_editId;
  bool m_repeat;
};

class CMMEPlaylistMixer::CVideoUnloadEvent : public IMMEEvent {
 public:
  // Here the edit id directly follows the index, as an unload needs no reverse argument.
  // UnloadEdit makes such events when it is not told to release at once.
  CVideoUnloadEvent(CMMEPlaylistMixer* m, int index, int editId, bool repeat)
      : m_mixer(m), m_index(index), m_editId(editId), m_repeat(repeat) {}
  void Run() override { m_mixer->_videoUnloadById(m_editId, m_index, m_repeat); }
  void Cancel() override {}

 private:
  CMMEPlaylistMixer* m_mixer;
  int m_index, m_editId;
  bool m_repeat;
};

class CMMEPlaylistMixer::CAudioUnloadEvent : public IMMEEvent {
 public:
  CAudioUnloadEvent(CMMEPlaylistMixer* m, int index, int editId, bool repeat)
      : m_mixer(m), m_index(index), m_editId(editId), m_repeat(repeat) {}
  void Run() override { m_mixer->_audioUnloadById(m_editId, m_index, m_repeat); }
  void Cancel() override {}

 private:
  CMMEPlaylistMixer* m_mixer;
  int m_index, m_editId;
  bool m_repeat;
};

class CMMEPlaylistMixer::CVideoFxPreloadEvent : public IMMEEvent {
 public:
  // Layer effects have no repeat slot, so the two ids are enough.
  CVideoFxPreloadEvent(CMMEPlaylistMixer* m, int index, int editId) : m_mixer(m), m_index(index), m_editId(editId) {}
  void Run() override { m_mixer->_videoFxPreloadById(m_editId, m_index); }
  void Cancel() override {}

 private:
  CMMEPlaylistMixer* m_mixer;
  int m_index, m_editId;
};

class CMMEPlaylistMixer::CVideoFxUnloadEvent : public IMMEEvent {
 public:
  CVideoFxUnloadEvent(CMMEPlaylistMixer* m, int index, int editId) : m_mixer(m), m_index(index), m_editId(editId) {}
  void Run() override { m_mixer->_videoFxUnloadById(m_editId, m_index); }
  void Cancel() override {}

 private:
  CMMEPlaylistMixer* m_mixer;
  int m_index, m_editId;
};

class CMMEPlaylistMixer::CVideoClipFxPreloadEvent : public IMMEEvent {
 public:
  // From here on the constructors take the edit id first, unlike the clip and layer effect events
  // above. A clip effect needs three ids, since its index is looked up within one video clip.
  CVideoClipFxPreloadEvent(CMMEPlaylistMixer* m, int editId, int videoIndex, int fxIndex)
      : m_mixer(m), m_editId(editId), m_videoIndex(videoIndex), m_fxIndex(fxIndex) {}
  void Run() override { m_mixer->_videoClipFxPreload(m_editId, m_videoIndex, m_fxIndex); }
  void Cancel() override {}

 private:
  CMMEPlaylistMixer* m_mixer;
  int m_editId, m_videoIndex, m_fxIndex;
};

class CMMEPlaylistMixer::CVideoTransitionFxPreloadEvent : public IMMEEvent {
 public:
  CVideoTransitionFxPreloadEvent(CMMEPlaylistMixer* m, int editId, int index)
      : m_mixer(m), m_editId(editId), m_index(index) {}
  void Run() override { m_mixer->_videoTransitionFxPreload(m_editId, m_index); }
  void Cancel() override {}

 private:
  CMMEPlaylistMixer* m_mixer;
  int m_editId, m_index;
};

class CMMEPlaylistMixer::CEditVideoTransitionFxPreloadEvent : public IMMEEvent {
 public:
  // Same arguments as the transition event above, so only the class name tells which of the two
  // loads is run.
  CEditVideoTransitionFxPreloadEvent(CMMEPlaylistMixer* m, int editId, int index)
      : m_mixer(m), m_editId(editId), m_index(index) {}
  void Run() override { m_mixer->_editVideoTransitionFxPreload(m_editId, m_index); }
  void Cancel() override {}

 private:
  CMMEPlaylistMixer* m_mixer;
  int m_editId, m_index;
};
