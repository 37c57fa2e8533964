#pragma once

// The window host of the effects' configuration boxes over Qt Widgets: a
// box's dialog template becomes a widget tree (dialog units of "MS Shell Dlg"
// 8, 1.5 x 1.625 pixels), the user's actions become the box's events, and
// posts are queued calls on the UI thread. Linked by the configuration tool
// and tests; a plug-in never links it.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QRect>

#include "plugins/effects/fxframe/FxWindowHost.h"

class QWidget;

namespace fxviews {

// Dialog units to pixels.
inline constexpr double kDialogUnitX = 1.5;
inline constexpr double kDialogUnitY = 1.625;
QRect DialogRect(int x, int y, int cx, int cy);

// The process's table of registered message names (numbers from 0xC000).
unsigned RegisteredMessage(const std::string& name);

class CQtWindowHost final : public fxframe::IFxWindowHost {
 public:
  // window: the widget the dialogs are made in (not owned).
  explicit CQtWindowHost(QWidget* window);
  ~CQtWindowHost();
  CQtWindowHost(const CQtWindowHost&) = delete;
  CQtWindowHost& operator=(const CQtWindowHost&) = delete;

  HWND CreateChild(const fxframe::FxDialogTemplate& dialog, fxframe::IFxWindowEvents* events) override;
  int RunModal(const fxframe::FxDialogTemplate& dialog, fxframe::IFxWindowEvents* events) override;
  void EndModal(HWND window, int result) override;
  void Destroy(HWND window) override;
  bool IsWindow(HWND window) const override;

  void SetText(HWND window, int id, const std::string& text) override;
  std::string GetText(HWND window, int id) const override;
  void SetCheck(HWND window, int id, bool checked) override;
  bool GetCheck(HWND window, int id) const override;
  void SetRange(HWND window, int id, int min, int max) override;
  void SetSteps(HWND window, int id, int line, int page) override;
  void SetTicks(HWND window, int id, int every) override;
  void SetPos(HWND window, int id, int position) override;
  int GetPos(HWND window, int id) const override;
  void Show(HWND window, int id, bool shown) override;
  bool IsShown(HWND window, int id) const override;
  void Enable(HWND window, int id, bool enabled) override;
  bool IsEnabled(HWND window, int id) const override;
  void SetPicture(HWND window, int id, const fxframe::FxImage& image) override;
  void SetTooltip(HWND window, int id, const std::string& text) override;

  void Post(HWND window, unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) override;
  unsigned RegisterMessage(const std::string& name) override { return RegisteredMessage(name); }

  // The host's side: what reached its own window, in order.
  using Listener = std::function<void(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)>;
  void SetListener(Listener listener) { m_Listener = std::move(listener); }
  const std::vector<unsigned>& Received() const { return m_Received; }

  QWidget* Window() const { return m_pWindow; }
  // A dialog's widget and a control of it (null when there is none).
  QWidget* Dialog(HWND window) const;
  QWidget* Control(HWND window, int id) const;

 private:
  struct CDialog {
    QWidget* root = nullptr;
    fxframe::IFxWindowEvents* events = nullptr;
    std::map<int, QWidget*> controls;
  };
  CDialog* Find(HWND window) const;
  template <class T>
  T* ControlAs(HWND window, int id) const;
  void Build(QWidget* root, const fxframe::FxDialogTemplate& dialog, fxframe::IFxWindowEvents* events);
  void Deliver(QWidget* root, const fxframe::FxEvent& event);
  void Forget(QWidget* root);

  QWidget* m_pWindow;
  std::map<HWND, CDialog> m_Dialogs;
  Listener m_Listener;
  std::vector<unsigned> m_Received;
  // Cleared when the host goes, so that queued posts find no host.
  std::shared_ptr<bool> m_pAlive;

  friend class CDialogWidget;
  friend class CModalWidget;
};

}  // namespace fxviews
