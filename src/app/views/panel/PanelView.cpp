/*
 * Assembles the panel as a column of header, tab area, rule and footer, and keeps it in step with
 * the model. A model change leads through `changed` to a full `refresh`, while a change of the
 * activity indicator refreshes the header alone. Tab clicks go the long way round: the button
 * writes the tab to the model, and `refreshTabs` then marks the button and switches the content.
 * During a review the tabs are hidden and the request card may take their place. The view paints
 * its own rounded ground and border.
 */
#include "app/views/panel/PanelView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/views/ViewContext.h"
#include "app/views/common/Fonts.h"
#include "app/views/common/Labels.h"
#include "app/views/common/Palette.h"
#include "app/views/panel/PanelFooter.h"
#include "app/views/panel/PanelHeader.h"
#include "app/views/panel/PromptCard.h"
#include "app/views/panel/SessionListView.h"
#include "app/views/tabs/SourcesView.h"
#include "app/views/tabs/UsageView.h"

#ifndef KORVANE_VERSION
#define KORVANE_VERSION ""
#endif

namespace korvane {

namespace {

constexpr double kCorner = 22;

// The length is passed along because a `string_view` need not end in a null character.
QString tabTitle(PanelTab tab) {
    const std::string_view title = rawValue(tab);
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

// Object names for the buttons. `settings` leaves the switch for the final return, so each path
// yields a name, and without a default label a compiler can warn about a new tab that has no case.
QString tabName(PanelTab tab) {
    switch (tab) {
        case PanelTab::sessions:
            return QStringLiteral("tab.sessions");
        case PanelTab::usage:
            return QStringLiteral("tab.usage");
        case PanelTab::settings:
            break;
    }
    return QStringLiteral("tab.settings");
}

// One tab of the bar: its title on a rounded face, lit while it is the current tab; the whole
// box takes clicks. Marked checked (selected for accessibility) while current.
class TabButton final : public QAbstractButton {
  public:
    TabButton(const QString& title, std::function<void()> action, QWidget* parent)
        : QAbstractButton(parent), m_action(std::move(action)) {
        setText(title);
        setAccessibleName(title);
        setCheckable(true);
        // A click on a tab does not take keyboard focus away from the widget that has it.
        setFocusPolicy(Qt::NoFocus);
        setFont(textFont(12, QFont::DemiBold));
        setMinimumHeight(28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (m_action) m_action();
        });
    }

    // Checked only by the model's tab, never by the click itself.
    void nextCheckState() override {}

    // The same hint for every tab, whatever its title, so the expanding buttons share the bar
    // evenly.
    QSize sizeHint() const override { return {60, 28}; }

  protected:
    // QAbstractButton draws nothing itself, so face and title are both painted here. An unchecked
    // tab gets no face, only the quieter text colour.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette::withOpacity(Qt::white, 0.13));
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        painter.setPen(isChecked() ? QColor(Qt::white) : palette::quiet());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

  private:
    std::function<void()> m_action;
};

// The bar's dark rounded ground.
class TabBar final : public QWidget {
  public:
    explicit TabBar(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette::withOpacity(Qt::black, 0.34));
        painter.drawRoundedRect(QRectF(rect()), 11, 11);
    }
};

}  // namespace

// Builds all children before adding the observers, so a notification finds the header, tabs and
// footer in place. `m_island` starts at the current setting, so only a later change counts as a
// switch.
PanelView::PanelView(PanelModel& model, ViewContext& context, QWidget* parent)
    : QWidget(parent), m_model(model), m_context(context), m_island(model.settings().island()) {
    setObjectName(QStringLiteral("panelView"));
    // Lets the corners outside the rounded shape painted in `paintEvent` stay transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    korvane::setForeground(this, Qt::white);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new PanelHeader(model, context, this);
    column->addWidget(m_header);
    column->addWidget(buildTabArea(), 1);

    auto* rule = new QWidget(this);
    rule->setObjectName(QStringLiteral("footerRule"));
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette ruleColour = rule->palette();
    ruleColour.setColor(QPalette::Window, palette::edge());
    rule->setPalette(ruleColour);
    column->addWidget(rule);

    m_footer = new PanelFooter(
        model, KORVANE_VERSION,
        [this] {
            // `onQuit` is looked up when the user quits, not now, so it can be set after
            // construction. Without it the application's event loop is ended directly.
            if (onQuit)
                onQuit();
            else
                QCoreApplication::quit();
        },
        this);
    column->addWidget(m_footer);

    m_observer =
        m_model.addObserver([this](const PanelModel::Changes& changes) { changed(changes); });
    m_indicatorObserver = m_model.indicator().addObserver([this] { m_header->refresh(); });
    refresh();
}

// Both callbacks capture `this`, and the model outlives the view, so they must be removed here.
// The children they use are still alive, since QWidget deletes them after this body.
PanelView::~PanelView() {
    m_model.removeObserver(m_observer);
    m_model.indicator().removeObserver(m_indicatorObserver);
}

// Tabs and card share the single grid cell and so the same space. `refreshTabs` shows the card
// only while the tabs are hidden.
QWidget* PanelView::buildTabArea() {
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("tabArea"));
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);

    m_tabs = new QWidget(area);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    QSizePolicy keepRoom = m_tabs->sizePolicy();
    // Keeps the cell's size while the tabs are hidden; otherwise the area's size hint would shrink
    // to that of the card during a review.
    keepRoom.setRetainSizeWhenHidden(true);
    m_tabs->setSizePolicy(keepRoom);
    auto* column = new QVBoxLayout(m_tabs);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* barRoom = new QWidget(m_tabs);
    auto* barInsets = new QVBoxLayout(barRoom);
    barInsets->setContentsMargins(15, 0, 15, 8);
    auto* bar = new TabBar(barRoom);
    bar->setObjectName(QStringLiteral("tabBar"));
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(3, 3, 3, 3);
    buttons->setSpacing(3);
    for (size_t i = 0; i < kAllPanelTabs.size(); ++i) {
        const PanelTab tab = kAllPanelTabs[i];
        auto* button = new TabButton(
            tabTitle(tab),
            [this, tab] {
                // Choosing a tab also dismisses the footer's note, even when the tab clicked is
                // already the current one.
                m_model.setTab(tab);
                m_model.setNote(std::nullopt);
            },
            bar);
        button->setObjectName(tabName(tab));
        buttons->addWidget(button);
        m_tabButtons[i] = button;
    }
    barInsets->addWidget(bar);
    column->addWidget(barRoom);

    m_content = new QStackedWidget(m_tabs);
    m_content->setObjectName(QStringLiteral("tabContent"));
    // The order must match the numeric values of `PanelTab`, because `refreshTabs` casts the tab
    // straight to a page index. Adding or moving a tab means changing both together.
    m_content->addWidget(new SessionListView(m_model, m_context, m_content));
    m_content->addWidget(new UsageView(m_model, m_context, m_content));
    m_content->addWidget(new SourcesView(m_model, m_context, m_content));
    column->addWidget(m_content, 1);
    grid->addWidget(m_tabs, 0, 0);

    m_card = new PromptCard(m_model, m_context, area);
    grid->addWidget(m_card, 0, 0, Qt::AlignCenter);
    return area;
}

void PanelView::refresh() {
    m_header->refresh();
    refreshTabs();
    m_footer->refresh();
}

void PanelView::refreshTabs() {
    const PanelTab current = m_model.tab();
    for (size_t i = 0; i < kAllPanelTabs.size(); ++i) {
        // The cast holds because `buildTabArea` stores only `TabButton` objects in this array.
        auto* button = static_cast<TabButton*>(m_tabButtons[i]);
        // The one place where the checked state is set, as clicks leave it alone. Each button is
        // compared with the model, so at most one is lit.
        button->setChecked(kAllPanelTabs[i] == current);
        button->update();
    }
    m_content->setCurrentIndex(static_cast<int>(current));

    const RequestQueue& queue = m_model.requests();
    const bool reviewing = queue.reviewing();
    // Hidden, the tabs take no input and leave the accessibility tree, and keep their room.
    m_tabs->setVisible(!reviewing);
    // If a review is on but the queue has no current request, the card is hidden as well and the
    // area stays blank; the tabs return only when the review ends.
    m_card->setVisible(reviewing && queue.current() != nullptr);
}

// Every change refreshes everything, whichever fields it names. Placement is stricter: it is
// requested only when the island setting really differs from the last value seen.
void PanelView::changed(const PanelModel::Changes& changes) {
    refresh();
    if (changes.count(PanelField::island)) {
        const bool island = m_model.settings().island();
        if (island != m_island) {
            // Stored before the callback, so a further change notification raised from inside it
            // finds the values equal and does not request placement again.
            m_island = island;
            if (m_model.onPlacement) m_model.onPlacement();
        }
    }
}

void PanelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds, kCorner, kCorner);
    // From the top leading corner to the surface colour at the centre, and on to the end.
    QLinearGradient ground(bounds.topLeft(), bounds.center());
    ground.setColorAt(0, QColor::fromRgbF(0.119f, 0.118f, 0.17f));
    ground.setColorAt(1, palette::surface());
    ground.setSpread(QGradient::PadSpread);
    painter.fillPath(shape, ground);
    // The border lies inside the same shape.
    painter.setPen(QPen(palette::withOpacity(Qt::white, 0.14), 1));
    painter.setBrush(Qt::NoBrush);
    // A stroke 1 wide is centred on its path, so the rectangle moves in by 0.5 to keep the whole
    // line inside the widget. At a width of 400 the path runs from 0.5 to 399.5 and the stroke
    // covers 0 to 400. The radius drops to 21.5 so that the corners stay concentric with the
    // filled shape.
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), kCorner - 0.5, kCorner - 0.5);
}

}  // namespace korvane
