#include "qvn_lib/gui/StatusDialogs.h"

#include "qvn_lib/core/MainWindowLogic.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

COvxStatusInfoDetails::COvxStatusInfoDetails(const qvn::JobStatusInfo& status, QWidget* parent) : QDialog(parent) {
  Build(qvn::MakeStatusDetails(status));
}

COvxStatusInfoDetails::COvxStatusInfoDetails(int32_t code, const qvn::StatusLookup& lookup, QWidget* parent)
    : QDialog(parent) {
  Build(qvn::MakeStatusDetails(code, lookup));
}

void COvxStatusInfoDetails::Build(const qvn::StatusDetailsText& text) {
  setWindowTitle(QString::fromStdString(text.title));
  auto* layout = new QVBoxLayout(this);
  m_body = new QPlainTextEdit(this);
  m_body->setReadOnly(true);
  // The body's line breaks are "\r\n".
  QString body = QString::fromStdString(text.body);
  body.remove(QChar('\r'));
  m_body->setPlainText(body);
  layout->addWidget(m_body);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* close = buttons->addButton("Close", QDialogButtonBox::AcceptRole);
  close->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  resize(480, 320);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About Quorvane");
  auto* layout = new QVBoxLayout(this);
  for (const std::string& line : qvn::AboutBoxLines()) {
    m_lines.push_back(new QLabel(QString::fromStdString(line), this));
    layout->addWidget(m_lines.back());
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

std::vector<std::string> CAboutDlg::Lines() const {
  std::vector<std::string> lines;
  for (const QLabel* label : m_lines) lines.push_back(label->text().toStdString());
  return lines;
}

CSerialNumberDlg::CSerialNumberDlg(QWidget* parent, std::function<bool(const std::string&, const std::string&)> ask,
                                   std::function<void(const std::string&)> refuse)
    : QDialog(parent), m_ask(std::move(ask)), m_refuse(std::move(refuse)) {
  setWindowTitle("Vrk Serial Number");
  if (!m_ask) {
    m_ask = [this](const std::string& caption, const std::string& text) {
      return QMessageBox::warning(this, QString::fromStdString(caption), QString::fromStdString(text),
                                  QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
  }
  if (!m_refuse) {
    m_refuse = [this](const std::string& text) {
      QMessageBox::warning(this, windowTitle(), QString::fromStdString(text));
    };
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Enter new Vrk Serial Number:", this));
  m_edit = new QLineEdit("0", this);
  layout->addWidget(m_edit);
  layout->addWidget(new QLabel("Valid values are between 10 and 163330 and must be a multiple of 10.", this));
  layout->addWidget(new QLabel("Please check your system configuration for valid value !", this));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CSerialNumberDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void CSerialNumberDlg::accept() {
  const auto check = qvn::CheckSerialNumber(m_edit->text().toStdString());
  if (check.kind == qvn::SerialNumberCheck::kRefused) {
    m_refuse("Please enter an integer between 10 and 163330.");
    return;
  }
  if (check.kind == qvn::SerialNumberCheck::kRoundDown) {
    m_number = static_cast<uint32_t>(m_edit->text().trimmed().toULong());
    if (!m_ask("Wrong Serial Number", qvn::SerialRoundingQuestion(check.value))) return;
  }
  m_number = check.value;
  m_edit->setText(QString::number(m_number));
  QDialog::accept();
}
