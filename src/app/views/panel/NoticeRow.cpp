/*
 * Turns a notice into a headline, tint, icon and detail line, and shows them in a row with a close
 * button. noticeLook chooses the first three from the notice's kind, while noticeDetail builds the
 * second line from the source, the project and a hint. The constructor builds the widgets without
 * any notice text; setNotice fills them and can be called again to replace what the row shows.
 */
#include "app/views/panel/NoticeRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <type_traits>

#include "app/views/common/ElidedLabel.h"
#include "app/views/common/Fonts.h"
#include "app/views/common/Labels.h"
#include "app/views/common/Palette.h"
#include "app/views/common/ToolButton.h"
#include "usage/plans/SubscriptionIssue.h"

namespace korvane {

namespace {

// Idle breaks out to the final return, which also catches a value outside the enum. With no
// default label, compilers can still warn when a new phase is not handled.
NoticeLook activityLook(Phase phase) {
    switch (phase) {
        case Phase::running:
            return {QStringLiteral("В работе"), palette::mint(), Glyph::bellFill};
        case Phase::waiting:
            return {QStringLiteral("Нужен ответ"), palette::systemOrange(), Glyph::bellFill};
        case Phase::done:
            return {QStringLiteral("Готово"), palette::quiet(), Glyph::checkmarkCircleFill};
        case Phase::failed:
            return {QStringLiteral("Ошибка"), palette::systemRed(), Glyph::xmarkCircleFill};
        case Phase::interrupted:
            return {QStringLiteral("Остановлено"), palette::quiet(), Glyph::bellFill};
        case Phase::idle:
            break;
    }
    return {QStringLiteral("Нет активности"), palette::quiet(), Glyph::bellFill};
}

// Returned and cancelled share a tint and an icon, so only the wording tells them apart. Cancelled
// is the case that falls to the final return.
NoticeLook outcomeLook(PanelNotice::Outcome outcome) {
    using Outcome = PanelNotice::Outcome;
    switch (outcome) {
        case Outcome::delivered:
            return {QStringLiteral("Ответ передан обработчику"), palette::mint(),
                    Glyph::checkmarkCircleFill};
        case Outcome::unconfirmed:
            return {QStringLiteral("Доставка не подтверждена"), palette::systemOrange(),
                    Glyph::exclamationmarkTriangleFill};
        case Outcome::expired:
            return {QStringLiteral("Время истекло"), palette::systemOrange(),
                    Glyph::clockBadgeExclamationmark};
        case Outcome::returned:
            return {QStringLiteral("Продолжите в агенте"), palette::violet(),
                    Glyph::arrowUturnBackwardCircle};
        case Outcome::cancelled:
            break;
    }
    return {QStringLiteral("Запрос закрыт агентом"), palette::violet(),
            Glyph::arrowUturnBackwardCircle};
}

// True for just the two outcomes that leave the result open, unconfirmed and expired. For an
// activity or a quota notice get_if gives null, and the test stops before the dereference.
bool asksToCheckTheAgent(const PanelNotice::Kind& kind) {
    const auto* outcome = std::get_if<PanelNotice::Outcome>(&kind);
    return outcome && (*outcome == PanelNotice::Outcome::unconfirmed ||
                       *outcome == PanelNotice::Outcome::expired);
}

}  // namespace

NoticeLook noticeLook(const PanelNotice::Kind& kind) {
    return std::visit(
        [](const auto& value) -> NoticeLook {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, PanelNotice::Activity>) {
                return activityLook(value.phase);
            } else if constexpr (std::is_same_v<T, PanelNotice::LowQuota>) {
                // A used value of 100 or 130 gives the fixed text for an exhausted limit; 99 still
                // shows the balance.
                const std::string tail = value.window.used >= 100
                                             ? std::string(" · Лимит исчерпан")
                                             : " · Осталось " + balance(value.window);
                return {qs(period(value.window) + tail), palette::systemOrange(),
                        Glyph::exclamationmarkCircleFill};
            } else {
                // Takes whatever is neither Activity nor LowQuota, so a new alternative in Kind
                // fails to compile here unless outcomeLook accepts it or it gets a branch of its
                // own.
                return outcomeLook(value);
            }
        },
        kind);
}

// "/home/app//" gives "app", "app" gives itself, "///" gives "/" and an empty path stays empty.
// The result mostly points into the caller's string, so it must not outlive it.
std::string_view lastPathComponent(std::string_view path) {
    if (path.empty()) return path;
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    if (end == 0) return "/";
    const std::string_view trimmed = path.substr(0, end);
    const size_t slash = trimmed.rfind('/');
    return slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

// Empty parts are left out, so no separator dangles. Source "A" with project "/w/app" and an
// expired outcome gives "A · app · Проверьте в агенте"; with projects hidden the middle part goes.
// With no parts at all the result is empty, which setNotice uses to hide the line.
QString noticeDetail(const PanelNotice& notice, HideProjects hideProjects) {
    QStringList parts;
    if (!notice.source.empty()) parts << qs(notice.source);
    if (hideProjects == HideProjects::no) {
        const std::string_view project = lastPathComponent(notice.project);
        if (!project.empty()) parts << qs(project);
    }
    if (asksToCheckTheAgent(notice.kind)) parts << QStringLiteral("Проверьте в агенте");
    return parts.join(QStringLiteral(" · "));
}

NoticeRow::NoticeRow(std::function<void()> close, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("noticeRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("noticeIcon"));
    m_icon->setFont(glyphFont(16));
    m_icon->setTextFormat(Qt::PlainText);
    m_icon->setAccessibleName(QString());
    row->addWidget(m_icon);

    m_texts = new QWidget(this);
    m_texts->setObjectName(QStringLiteral("noticeTexts"));
    auto* column = new QVBoxLayout(m_texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    // The two lines stay together, centred in the footer.
    column->addStretch(1);
    m_title = new QLabel(m_texts);
    m_title->setObjectName(QStringLiteral("noticeTitle"));
    m_title->setFont(textFont(12, QFont::DemiBold));
    // QLabel's default format would show text that looks like markup as rich text; this prints it
    // literally.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_detail = new ElidedLabel(Qt::ElideMiddle, m_texts);
    m_detail->setObjectName(QStringLiteral("noticeDetail"));
    m_detail->setFont(textFont(11));
    m_detail->setColour(palette::quiet());
    column->addWidget(m_detail);
    column->addStretch(1);
    // The only stretch in the row, so the texts take the spare width and the close button sits at
    // the far end.
    row->addWidget(m_texts, 1);

    m_close = new ToolButton(Glyph::xmark, QStringLiteral("Закрыть уведомление"), ToolActive::off,
                             std::move(close), this);
    m_close->setObjectName(QStringLiteral("closeNoticeButton"));
    row->addWidget(m_close);
}

void NoticeRow::setNotice(const PanelNotice& notice, HideProjects hideProjects) {
    const NoticeLook look = noticeLook(notice.kind);
    const QString detail = noticeDetail(notice, hideProjects);
    m_icon->setText(glyphText(look.icon));
    // A copy of the icon's palette with only WindowText changed, the role a QLabel draws its text
    // in. The title gets the same copy, so headline and icon share one tint.
    QPalette tinted = m_icon->palette();
    tinted.setColor(QPalette::WindowText, look.tint);
    m_icon->setPalette(tinted);
    m_title->setPalette(tinted);
    m_title->setText(look.title);
    m_detail->setText(detail);
    // A hidden label takes no room in the layout, so a title without a detail is centred on its
    // own.
    m_detail->setVisible(!detail.isEmpty());
    // Read as one element: the headline, then the detail.
    m_texts->setAccessibleName(detail.isEmpty() ? look.title
                                                : look.title + QStringLiteral(", ") + detail);
}

}  // namespace korvane
