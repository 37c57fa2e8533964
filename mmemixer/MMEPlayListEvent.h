#pragma once

#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "mmemixer/MMEInterfaces.h"

// The state of a playlist mixer that its playlist events read and change.
// Times are milliseconds on the mixer's time line; edit ids -1 for none.
class IMMEPlaylistEventTarget {
 public:
  virtual ~IMMEPlaylistEventTarget() = default;
  virtual int GetCurrentEditId() = 0;
  virtual void SetCurrentEditId(int nEditId) = 0;
  // The mixer plays backward (its speed is negative).
  virtual bool IsPlayingBackward() = 0;
  virtual int GetRepeatCount() = 0;
  virtual void SetRepeatCount(int nCount) = 0;
  virtual bool IsRepeating() = 0;
  virtual void SetRepeating(bool bRepeating) = 0;
  // Where the next iteration of a repeated edit starts, and its flag.
  virtual void SetRepeatOffset(double dMixerTime) = 0;
  virtual void SetRepeatOffsetPending(bool bPending) = 0;
  virtual int GetNextEditId(int nEditId) = 0;
  virtual int GetPreviousEditId(int nEditId) = 0;
  virtual double GetEditStartTime(int nEditId) = 0;
  virtual double GetEditEndTime(int nEditId) = 0;
  virtual void SetNextPlayPosition(double dMixerTime) = 0;
  virtual void SetState(int nState) = 0;
  virtual int GetState() = 0;
};

// A playlist event: pause (type 0), jump to the next edit (1), or repeat the
// current edit so that it plays `value` times in all (2).
class CMMEPlayListEvent : public IMMEMixerEvent {
 public:
  enum Type : int { kPause = 0, kNextEdit = 1, kRepeat = 2 };

  CMMEPlayListEvent() = default;
  CMMEPlayListEvent(IMMEPlaylistEventTarget* pMixer, int nType, int nValue)
      : m_pMixer(pMixer), m_nType(nType), m_nValue(nValue) {}
  ~CMMEPlayListEvent() override = default;

  IMMEMixerEvent* Clone() const override;
  // The type, then the value, as whitespace-separated integers. Text with the
  // type alone keeps the value (playlists of older writers hold only the
  // type); anything else that does not parse fails the stream and changes
  // nothing.
  std::istream& Read(std::istream& is) override;
  // "<type> <value>", so that a repeat keeps its count through Read.
  std::ostream& Write(std::ostream& os) const override;

  // Acts on the mixer; 1 when it did. Nothing without a mixer.
  virtual int Execute();
  // Sets the mixer's repeat offset when another iteration of a repeated edit
  // follows in the play direction; 1 when it did.
  virtual int PrepareRepeat();
  // 1 when the playlist leaves the edit: always but for a repeat, which is
  // done once its iterations are used up in the play direction (or it has no
  // mixer to repeat on).
  virtual int IsRepeatDone();
  int IsJumpEvent() const { return m_nType == kNextEdit || m_nType == kRepeat ? 1 : 0; }

  IMMEPlaylistEventTarget* GetMixer() const { return m_pMixer; }
  void SetMixer(IMMEPlaylistEventTarget* pMixer) { m_pMixer = pMixer; }
  int GetType() const { return m_nType; }
  int GetValue() const { return m_nValue; }

 private:
  IMMEPlaylistEventTarget* m_pMixer = nullptr;
  int m_nType = kPause;
  int m_nValue = 1;
};

namespace Interface {

// Makes mixer events by class name from registered prototypes.
class IMMEMixerEventFactory {
 public:
  virtual ~IMMEMixerEventFactory() = default;
  // Takes ownership of the prototype and keeps it under the name, replacing
  // an earlier one; a null prototype is ignored. 0.
  virtual int Register(const std::string& sClassName, IMMEMixerEvent* pPrototype) = 0;
  // A clone of the prototype, owned by the caller; null for a name never registered.
  virtual IMMEMixerEvent* Create(const std::string& sClassName) = 0;
  // Every registered name, one a line, in name order.
  virtual void Dump(std::ostream& os) = 0;
};

}  // namespace Interface

class CMMEMixerEventFactory : public Interface::IMMEMixerEventFactory {
 public:
  CMMEMixerEventFactory() = default;
  ~CMMEMixerEventFactory() override = default;
  int Register(const std::string& sClassName, IMMEMixerEvent* pPrototype) override;
  IMMEMixerEvent* Create(const std::string& sClassName) override;
  void Dump(std::ostream& os) override;

 private:
  std::mutex m_lock;
  // Prototypes are only ever cloned, never counted.
  std::map<std::string, std::shared_ptr<IMMEMixerEvent>> m_prototypes;
};

// The process-wide factory, made on first use with its one prototype: a
// CMMEPlayListEvent without mixer, type 0 and value 1, under its class name.
Interface::IMMEMixerEventFactory& MixerEventFactory();

// The run-time class name of an event, demangled ("CMMEPlayListEvent").
std::string MixerEventClassName(const IMMEMixerEvent& event);
