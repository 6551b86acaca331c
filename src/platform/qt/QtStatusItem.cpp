/*
 * Builds a tray icon with a two-entry menu and repaints the icon when its title changes. The menu
 * and click handlers read m_actions when they fire, so actions set or replaced after construction
 * take effect without reconnecting, and an empty action is skipped. A new title goes through
 * iconFor, which has iconImage paint the waveform and badge at several sizes; an unchanged title
 * or tooltip returns before touching the tray.
 */
#include "platform/qt/QtStatusItem.h"

#include <QAction>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>

namespace korvane {
namespace {

QIcon iconFor(const std::string& title) {
    QIcon icon;
    // Each side is painted separately rather than scaled, so the smallest font size set in
    // iconImage holds for the small icons too.
    for (int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(QtStatusItem::iconImage(title, side)));
    return icon;
}

}  // namespace

QtStatusItem::QtStatusItem()
    : m_menu(std::make_unique<QMenu>()), m_icon(std::make_unique<QSystemTrayIcon>()) {
    QAction* open = m_menu->addAction(QString::fromUtf8("Открыть панель"));
    open->setObjectName("statusOpen");
    QObject::connect(open, &QAction::triggered, [this] {
        if (m_actions.open) m_actions.open();
    });
    QAction* quit = m_menu->addAction(QString::fromUtf8("Завершить Korvane"));
    quit->setObjectName("statusQuit");
    QObject::connect(quit, &QAction::triggered, [this] {
        if (m_actions.quit) m_actions.quit();
    });
    // The tray icon does not take ownership of the menu, so m_menu has to outlive it.
    m_icon->setContextMenu(m_menu.get());
    m_icon->setIcon(iconFor(m_title));
    QObject::connect(
        m_icon.get(), &QSystemTrayIcon::activated,
        [this](QSystemTrayIcon::ActivationReason reason) {
            // Context and middle clicks stop here; a context click is served by the menu instead.
            if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
                return;
            if (m_actions.toggle) m_actions.toggle();
        });
}

QtStatusItem::~QtStatusItem() {
    // The icon leaves the tray before its menu goes.
    m_icon.reset();
    m_menu.reset();
}

void QtStatusItem::setActions(Actions actions) {
    m_actions = std::move(actions);
}

void QtStatusItem::setTitle(const std::string& title) {
    if (title == m_title) return;
    m_title = title;
    m_icon->setIcon(iconFor(m_title));
}

void QtStatusItem::setToolTip(const std::string& toolTip) {
    if (toolTip == m_toolTip) return;
    m_toolTip = toolTip;
    // Plain text: a tray host may read the tooltip as markup.
    m_icon->setToolTip(QString::fromStdString(toolTip).toHtmlEscaped());
}

void QtStatusItem::show() {
    m_icon->show();
}

void QtStatusItem::hide() {
    m_icon->hide();
}

QImage QtStatusItem::iconImage(const std::string& title, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // The waveform: five rounded bars, tallest in the middle.
    constexpr std::array<double, 5> kHeights = {0.35, 0.65, 0.9, 0.65, 0.35};
    // Bars are a ninth of the side wide and start 1.6 widths apart: the fifth spans 7.4 to 8.4
    // ninths, so all of them fit.
    const double bar = side / 9.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xEE, 0xEE, 0xF2));
    for (size_t i = 0; i < kHeights.size(); ++i) {
        // At side 50 the middle bar is 0.9 * 50 * 0.8 = 36 high and starts at y = 7.
        const double height = kHeights[i] * side * 0.8;
        const QRectF rect(bar * (1 + 1.6 * static_cast<double>(i)), (side - height) / 2, bar,
                          height);
        painter.drawRoundedRect(rect, bar / 2, bar / 2);
    }

    const QString badge = QString::fromStdString(title).trimmed();
    if (!badge.isEmpty()) {
        const double diameter = side * (badge.size() > 1 ? 0.7 : 0.6);
        const QRectF circle(side - diameter, side - diameter, diameter, diameter);
        QPainterPath path;
        path.addRoundedRect(circle, diameter / 2, diameter / 2);
        painter.fillPath(path, badge == "!" ? QColor(0xFF, 0x9F, 0x0A) : QColor(0x5E, 0x5C, 0xE6));
        QFont font;
        font.setBold(true);
        // At side 16 one character gives 9.6 * 0.7 = 6.72, cut to 6 pixels; three give 11.2 * 0.45
        // = 5.04, raised from 5 to 6.
        font.setPixelSize(
            std::max(6, static_cast<int>(diameter * (badge.size() > 2 ? 0.45 : 0.7))));
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(circle, Qt::AlignCenter, badge);
    }
    return image;
}

}  // namespace korvane
