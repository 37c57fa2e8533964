#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qvn_lib/core/StatusDetails.h"

class QLineEdit;
class QPlainTextEdit;

// Shows what a status means: its brief text in the title, the long text,
// tips and detail message in a read-only box.
class COvxStatusInfoDetails : public QDialog {
 public:
  COvxStatusInfoDetails(const qvn::JobStatusInfo& status, QWidget* parent);
  // A bare code, looked up in the status table.
  COvxStatusInfoDetails(int32_t code, const qvn::StatusLookup& lookup, QWidget* parent);
  QPlainTextEdit* Body() const { return m_body; }

 private:
  void Build(const qvn::StatusDetailsText& text);
  QPlainTextEdit* m_body = nullptr;
};

// The about box: version, buffering and file name encoding of the process.
class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(QWidget* parent);
  std::vector<std::string> Lines() const;

 private:
  std::vector<class QLabel*> m_lines;
};

// Asks for this host's node serial number (10 to 163330, a multiple of 10).
class CSerialNumberDlg : public QDialog {
 public:
  // `ask` (caption, text) answers the rounding question (true = OK);
  // `refuse` (text) shows the validation message.
  CSerialNumberDlg(QWidget* parent, std::function<bool(const std::string&, const std::string&)> ask = {},
                   std::function<void(const std::string&)> refuse = {});
  uint32_t Number() const { return m_number; }
  QLineEdit* Edit() const { return m_edit; }
  // OK: checks the number and closes with it, or stays open.
  void accept() override;

 private:
  QLineEdit* m_edit = nullptr;
  uint32_t m_number = 0;
  std::function<bool(const std::string&, const std::string&)> m_ask;
  std::function<void(const std::string&)> m_refuse;
};
