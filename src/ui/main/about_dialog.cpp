/*
 * Shows a fixed-size About box, laid out top to bottom: the product name and version in a larger
 * bold label, a clickable web address, and an Ok button on the right.
 */
#include "ui/main/about_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/global_object.h"
#include "ui/main/system_actions.h"

namespace zelvo::ui {

AboutDialog::AboutDialog(const GlobalObject& global, SystemActions& actions, QWidget* owner) : QDialog(owner) {
  setObjectName("frmAbout");
  setWindowTitle("About");
  setFixedSize(360, 190);
  // Name and version are joined directly, and only the outer spaces are trimmed.
  auto* product = new QLabel(QString::fromStdString(global.ProductName() + global.VersionText()).trimmed());
  product->setObjectName("lblProduct");
  QFont big = product->font();
  big.setPointSizeF(big.pointSizeF() * 1.25);
  big.setBold(true);
  product->setFont(big);
  const QString url = QString::fromStdString(global.WebUrl());
  // The address is HTML-escaped and used as both the link target and the visible text; the clicked
  // link goes to the lambda below, not to Qt's own link opening.
  auto* link = new QLabel(QString("<a href=\"%1\">%1</a>").arg(url.toHtmlEscaped()));
  link->setObjectName("lblWeb");
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // The desktop's handler opens it, as for the help address.
  connect(link, &QLabel::linkActivated, this, [&actions](const QString& href) { actions.OpenAddress(href.toStdString()); });
  auto* ok = new QPushButton("&Ok");
  ok->setObjectName("btnOk");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  // Left and right margins are 24; the top margin is 20 and the bottom margin is 14.
  layout->setContentsMargins(24, 20, 24, 14);
  layout->addWidget(product);
  layout->addSpacing(8);
  layout->addWidget(link);
  layout->addStretch(1);
  layout->addLayout(buttons);
}

}  // namespace zelvo::ui
