/*
 * Builds a small dialog with icon, version text and an OK button that closes it through accept().
 */
#include "firmware-loader/CAboutDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Version.h"
#include "firmware-loader/FirmwareResources.h"

namespace zenfro {

QString CAboutDlg::VersionText() {
  // The adjacent literals are joined at compile time, so ZENFRO_VERSION_TEXT must be a string
  // literal macro.
  return QStringLiteral("Zenfro Version " ZENFRO_VERSION_TEXT);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  // Runs before the icon is loaded from its resource path below.
  InitZenfroResources();
  setWindowTitle(QStringLiteral("About Zenfro"));
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("icon"));
  icon->setPixmap(QIcon(QStringLiteral(":/zenfro/zenfro.png")).pixmap(32, 32));
  auto* text = new QLabel(VersionText(), this);
  text->setObjectName(QStringLiteral("version"));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  // Enter then closes the box.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addSpacing(12);
  row->addWidget(text, 1);
  row->addWidget(ok, 0, Qt::AlignTop);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
}

}  // namespace zenfro
