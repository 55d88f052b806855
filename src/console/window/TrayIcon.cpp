/*
 * Puts an icon drawn in code into the notification area and turns its menu entries and double
 * clicks into two signals. It shows or closes nothing itself; the receivers of the signals do
 * that.
 */
#include "console/window/TrayIcon.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {

// A turnstile sign: two posts and a green bar.
QIcon programIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 128, 0));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    painter.setBrush(Qt::white);
    painter.drawRect(6, 6, 4, 20);
    painter.drawRect(22, 6, 4, 20);
    // Spans x from 10 to 22, exactly the gap between the two posts.
    painter.drawRect(10, 14, 12, 4);
    return QIcon(pixmap);
}

}  // namespace

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), menu_(new QMenu), icon_(new QSystemTrayIcon(this)) {
    menu_->setObjectName(QStringLiteral("ppTray"));
    QAction* show = menu_->addAction(QStringLiteral("Show Form"));
    show->setObjectName(QStringLiteral("N3"));
    connect(show, &QAction::triggered, this, &TrayIcon::showFormRequested);
    QAction* close = menu_->addAction(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("N4"));
    connect(close, &QAction::triggered, this, &TrayIcon::closeRequested);

    icon_->setObjectName(QStringLiteral("RzTrayIcon1"));
    icon_->setIcon(programIcon());
    icon_->setToolTip(QStringLiteral("QELM-GATE-TCP"));
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            emit showFormRequested();
    });
    // The drawn icon becomes the application's window icon only if none has been set, so an
    // earlier choice stands.
    if (QGuiApplication::windowIcon().isNull())
        QGuiApplication::setWindowIcon(icon_->icon());
    icon_->show();
}

// The menu has no parent, and QSystemTrayIcon does not take ownership of its context menu, so it
// is deleted here. The icon is a child object and goes later, with the QObject base.
TrayIcon::~TrayIcon() { delete menu_; }
