#pragma once

// The window side of a configuration box. A plug-in links no window toolkit:
// the parent handle given to InitConfigBox is an IFxWindowHost*, the host's
// window, which makes the box's dialog from a template, sets and reads its
// controls, and hands the user's actions back as events. A null parent keeps
// the box windowless.

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/effects/fxframe/FxContract.h"

namespace fxframe {

enum class FxControlKind { Static, GroupBox, CheckBox, RadioButton, Edit, PushButton, Trackbar, Picture };

// Style bits of a control.
enum FxStyle : unsigned {
  kFxHidden = 1u << 0,
  kFxDisabled = 1u << 1,
  kFxReadOnly = 1u << 2,
  kFxAlignRight = 1u << 3,
  kFxVertical = 1u << 4,      // trackbar
  kFxTicksBoth = 1u << 5,     // trackbar
  kFxAutoHScroll = 1u << 6,   // edit
  kFxCentred = 1u << 7,       // group box title, static text
  kFxDefaultButton = 1u << 8,
};

inline constexpr int kFxNoId = -1;

// Rectangles in dialog units.
struct FxControl {
  int id = kFxNoId;
  FxControlKind kind = FxControlKind::Static;
  std::string text;
  int x = 0, y = 0, cx = 0, cy = 0;
  unsigned style = 0;
  std::string tooltip;
};

struct FxDialogTemplate {
  int cx = 0, cy = 0;
  std::string font = "MS Shell Dlg";
  int pointSize = 8;
  std::string caption;
  std::vector<FxControl> controls;
};

enum class FxEventKind {
  Command,     // a button, check box or radio button clicked
  EditChange,  // the user changed an edit box's text
  HScroll,     // a horizontal trackbar moved or released (position)
  VScroll,     // a vertical trackbar
  Show,        // the window was shown
  Close,       // the close box of a modal dialog (the dialog stays)
  Ok,          // Enter
  Escape,      // Escape (the dialog stays)
  Message,     // a message posted to the window
};

struct FxEvent {
  FxEventKind kind = FxEventKind::Command;
  int id = kFxNoId;  // the control
  int position = 0;  // the trackbar's position
  unsigned message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

class IFxWindowEvents {
 public:
  virtual void OnFxEvent(HWND window, const FxEvent& event) = 0;

 protected:
  ~IFxWindowEvents() = default;
};

// A 32-bit picture, B G R and an unused byte per pixel, rows `stride` bytes
// apart, the top row first unless bottomUp; the host copies it.
struct FxImage {
  const std::uint8_t* bits = nullptr;
  int width = 0, height = 0, stride = 0;
  bool bottomUp = false;
};

class IFxWindowHost {
 public:
  // The host's own window: the parent of its dialogs and the target of the
  // boxes' notices.
  HWND Handle() { return static_cast<HWND>(this); }

  // A child dialog of the host's window, shown; null when it cannot be made.
  virtual HWND CreateChild(const FxDialogTemplate& dialog, IFxWindowEvents* events) = 0;
  // A modal dialog, shown until EndModal; its result.
  virtual int RunModal(const FxDialogTemplate& dialog, IFxWindowEvents* events) = 0;
  virtual void EndModal(HWND window, int result) = 0;
  virtual void Destroy(HWND window) = 0;
  virtual bool IsWindow(HWND window) const = 0;

  virtual void SetText(HWND window, int id, const std::string& text) = 0;
  virtual std::string GetText(HWND window, int id) const = 0;
  virtual void SetCheck(HWND window, int id, bool checked) = 0;
  virtual bool GetCheck(HWND window, int id) const = 0;
  virtual void SetRange(HWND window, int id, int min, int max) = 0;
  virtual void SetSteps(HWND window, int id, int line, int page) = 0;
  virtual void SetTicks(HWND window, int id, int every) = 0;
  virtual void SetPos(HWND window, int id, int position) = 0;
  virtual int GetPos(HWND window, int id) const = 0;
  // id kFxNoId: the window itself.
  virtual void Show(HWND window, int id, bool shown) = 0;
  virtual bool IsShown(HWND window, int id) const = 0;
  virtual void Enable(HWND window, int id, bool enabled) = 0;
  virtual bool IsEnabled(HWND window, int id) const = 0;
  virtual void SetPicture(HWND window, int id, const FxImage& image) = 0;
  virtual void SetTooltip(HWND window, int id, const std::string& text) = 0;

  // Queued: delivered after the current event to the window's events (as
  // a Message event) or, for Handle(), to the host.
  virtual void Post(HWND window, unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) = 0;
  // The same number for the same name, process-wide.
  virtual unsigned RegisterMessage(const std::string& name) = 0;

 protected:
  ~IFxWindowHost() = default;
};

// The host behind a parent handle (null for a windowless box).
inline IFxWindowHost* HostOf(HWND parent) { return static_cast<IFxWindowHost*>(parent); }

}  // namespace fxframe
