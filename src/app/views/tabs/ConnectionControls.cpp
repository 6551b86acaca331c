/*
 * Lets the user connect, refresh, restore and disconnect the key of a usage source, through six
 * groups of widgets of which `update` shows one. The constructor builds the groups once and ties
 * their buttons to the monitor; `update` then reads the monitor's state for the report's source
 * and picks the group. The last report and choices are stored so that the form's own events can
 * run `update` again. Click handlers read `m_source` when they fire, so they act on the source of
 * the latest `update`. A typed key stays in its field until `fetch` hands it to the monitor or the
 * form is closed.
 */
#include "app/views/tabs/ConnectionControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/views/common/BusySpinner.h"
#include "app/views/common/Fonts.h"
#include "app/views/common/Glyph.h"
#include "app/views/common/Labels.h"
#include "app/views/common/Palette.h"
#include "app/views/tabs/UsageLabel.h"
#include "usage/plans/SubscriptionIssue.h"

namespace korvane {
namespace {

// Without focus a click on the button leaves the keyboard where it was, and without auto-default
// the Enter key in a dialog does not press it.
QPushButton* smallButton(const char* name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(textFont(11));
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    return button;
}

// Labels change with the state, so the accessible name is set along with the text and a screen
// reader never speaks an old one.
void setLabel(QPushButton* button, const QString& text) {
    if (button->text() != text) button->setText(text);
    button->setAccessibleName(text);
}

QHBoxLayout* row(QWidget* group) {
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    return layout;
}

UsageLabel* quietText(QWidget* parent, const char* name, Wrap wrap = Wrap::lines) {
    auto* label = new UsageLabel(parent, 11, QFont::Normal, wrap);
    label->setObjectName(QString::fromLatin1(name));
    label->setColour(palette::quiet());
    return label;
}

}  // namespace

// `update` passes the first choice here, not the selected server, so the wording stays the same
// while the user switches servers. A null last field means that there is no extra note.
ConnectionControls::Wording ConnectionControls::wording(PlanEndpoint first) {
    switch (first.value()) {
        case PlanEndpoint::deepSeek:
            return {"Подключить баланс DeepSeek API", "Ключ DeepSeek API", "Получить баланс",
                    "Запрашиваю баланс…", "У ключа API и Harness могут быть разные аккаунты."};
        case PlanEndpoint::openCodeGo:
            return {"Подключить OpenCode Go", "Ключ OpenCode Go", "Получить лимиты",
                    "Запрашиваю квоту…", nullptr};
        default:
            return {"Подключить подписку", "API-ключ подписки", "Получить лимиты",
                    "Запрашиваю квоту…", nullptr};
    }
}

// Keeps the order of `allCases`. The first match matters: it decides the wording and is the server
// preselected by `selected`. An unknown source gives an empty list, on which `update` stops early.
std::vector<PlanEndpoint> ConnectionControls::choices(const std::string& source) {
    std::vector<PlanEndpoint> out;
    for (const PlanEndpoint& endpoint : PlanEndpoint::allCases())
        if (endpoint.source() == source) out.push_back(endpoint);
    return out;
}

// The monitor is held by reference and used by the click handlers, so it must outlive this widget.
// The child widgets belong to their parents and need no deletion here.
ConnectionControls::ConnectionControls(SubscriptionMonitor& monitor, Scheduler& scheduler,
                                       QWidget* parent)
    : QWidget(parent), m_monitor(monitor) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(9);

    // The two error labels are not part of `showGroup`, so an error can stand above whichever
    // group is visible, and both can show at once.
    m_fetchError = new UsageLabel(this, 11, QFont::Normal, Wrap::lines);
    m_fetchError->setObjectName(QStringLiteral("fetchError"));
    m_fetchError->setColour(palette::systemOrange());
    m_vaultError = new UsageLabel(this, 11, QFont::Normal, Wrap::lines);
    m_vaultError->setObjectName(QStringLiteral("vaultError"));
    m_vaultError->setColour(palette::systemOrange());
    stack->addWidget(m_fetchError);
    stack->addWidget(m_vaultError);

    m_busyGroup = new QWidget(this);
    m_busyGroup->setObjectName(QStringLiteral("vaultBusy"));
    {
        auto* layout = row(m_busyGroup);
        layout->addWidget(new BusySpinner(scheduler, m_busyGroup));
        auto* text = new UsageLabel(m_busyGroup);
        text->setContent("Связка ключей…");
        layout->addWidget(text);
        layout->addStretch(1);
    }
    stack->addWidget(m_busyGroup);

    m_refreshingGroup = new QWidget(this);
    m_refreshingGroup->setObjectName(QStringLiteral("planRefreshing"));
    {
        auto* layout = row(m_refreshingGroup);
        layout->addWidget(new BusySpinner(scheduler, m_refreshingGroup));
        m_progress = new UsageLabel(m_refreshingGroup);
        layout->addWidget(m_progress);
        layout->addStretch(1);
        m_refreshCancel = smallButton("planRefreshCancel", m_refreshingGroup);
        setLabel(m_refreshCancel, QStringLiteral("Отмена"));
        layout->addWidget(m_refreshCancel);
        // Cancelling drops the connection as a whole through `disconnect`; there is no separate
        // call to stop one request.
        connect(m_refreshCancel, &QPushButton::clicked, this,
                [this] { m_monitor.disconnect(m_source); });
    }
    stack->addWidget(m_refreshingGroup);

    m_connectedGroup = new QWidget(this);
    m_connectedGroup->setObjectName(QStringLiteral("planConnected"));
    {
        auto* layout = row(m_connectedGroup);
        m_retry = smallButton("planRetry", m_connectedGroup);
        layout->addWidget(m_retry);
        layout->addStretch(1);
        auto* mark = new UsageLabel(m_connectedGroup);
        mark->setObjectName(QStringLiteral("planKeySaved"));
        // The mark is a single character of the glyph font, which says nothing when read aloud, so
        // the tooltip and the accessible name carry its meaning.
        mark->setFont(glyphFont(11));
        mark->setColour(palette::quiet());
        mark->setText(glyphText(Glyph::keyFill));
        mark->setToolTip(QStringLiteral("Сохранено в Связке ключей"));
        mark->setAccessibleName(QStringLiteral("Сохранено в Связке ключей"));
        m_savedMark = mark;
        layout->addWidget(mark);
        m_disconnect = smallButton("planDisconnect", m_connectedGroup);
        layout->addWidget(m_disconnect);
        connect(m_retry, &QPushButton::clicked, this, [this] { m_monitor.retry(m_source); });
        connect(m_disconnect, &QPushButton::clicked, this,
                [this] { m_monitor.disconnect(m_source); });
    }
    stack->addWidget(m_connectedGroup);

    m_savedGroup = new QWidget(this);
    m_savedGroup->setObjectName(QStringLiteral("planSaved"));
    {
        auto* layout = row(m_savedGroup);
        m_restore = smallButton("planRestore", m_savedGroup);
        setLabel(m_restore, QStringLiteral("Повторить доступ"));
        layout->addWidget(m_restore);
        layout->addStretch(1);
        m_forget = smallButton("planForget", m_savedGroup);
        setLabel(m_forget, QStringLiteral("Удалить из Связки ключей"));
        layout->addWidget(m_forget);
        connect(m_restore, &QPushButton::clicked, this,
                [this] { m_monitor.restore(m_source, Interaction::allowed); });
        // Forgetting a saved key is the same monitor call as disconnecting an active one.
        connect(m_forget, &QPushButton::clicked, this, [this] { m_monitor.disconnect(m_source); });
    }
    stack->addWidget(m_savedGroup);

    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("planForm"));
    {
        auto* form = new QVBoxLayout(m_form);
        form->setContentsMargins(0, 0, 0, 0);
        form->setSpacing(9);
        m_serverRow = new QWidget(m_form);
        auto* server = row(m_serverRow);
        auto* serverLabel = new UsageLabel(m_serverRow);
        serverLabel->setContent("Сервер");
        server->addWidget(serverLabel);
        m_server = new QComboBox(m_serverRow);
        m_server->setObjectName(QStringLiteral("planServer"));
        m_server->setAccessibleName(QStringLiteral("Сервер"));
        m_server->setFont(textFont(11));
        m_server->setFocusPolicy(Qt::NoFocus);
        serverLabel->setBuddy(m_server);
        server->addWidget(m_server, 1);
        form->addWidget(m_serverRow);
        // `activated` fires for a user's choice and not for `setCurrentIndex`, so `update` can set
        // the index without coming back here. Picking the second of two servers gives index 1 and
        // stores `m_choices[1]`. The typed key is dropped because it was meant for the server
        // chosen before.
        connect(m_server, &QComboBox::activated, this, [this](int index) {
            if (index < 0 || size_t(index) >= m_choices.size()) return;
            m_endpoint = m_choices[size_t(index)];
            m_key->clear();
            update(m_lastReport, m_choices);
        });

        m_key = new QLineEdit(m_form);
        m_key->setObjectName(QStringLiteral("planKey"));
        // Besides masking the key on screen, this echo mode keeps it from being copied out of the
        // field.
        m_key->setEchoMode(QLineEdit::Password);
        m_key->setFont(textFont(11));
        m_key->setContextMenuPolicy(Qt::NoContextMenu);
        form->addWidget(m_key);

        m_remember = new QCheckBox(QStringLiteral("Сохранить в Связке ключей"), m_form);
        m_remember->setObjectName(QStringLiteral("planRemember"));
        m_remember->setAccessibleName(m_remember->text());
        m_remember->setFont(textFont(11));
        m_remember->setFocusPolicy(Qt::NoFocus);
        // Checked before `toggled` is connected, so the constructor does not set off an `update`.
        m_remember->setChecked(true);
        form->addWidget(m_remember);
        // The note under the box depends on its state, so a toggle runs `update` to rewrite it.
        connect(m_remember, &QCheckBox::toggled, this, [this] { update(m_lastReport, m_choices); });

        m_note = quietText(m_form, "planNote");
        form->addWidget(m_note);
        m_extraNote = quietText(m_form, "planExtraNote");
        form->addWidget(m_extraNote);

        auto* buttons = new QWidget(m_form);
        auto* layout = row(buttons);
        auto* cancel = smallButton("planCancel", buttons);
        setLabel(cancel, QStringLiteral("Отмена"));
        layout->addWidget(cancel);
        layout->addStretch(1);
        m_fetch = smallButton("planFetch", buttons);
        // The field starts empty and `textChanged` reports only changes, so the initial state has
        // to be set by hand.
        m_fetch->setEnabled(false);
        layout->addWidget(m_fetch);
        form->addWidget(buttons);
        // The form must be closed first: `formChanged` runs `update`, which would show the form
        // again while `m_editing` is still true.
        connect(cancel, &QPushButton::clicked, this, [this] {
            closeForm();
            formChanged();
        });
        connect(m_fetch, &QPushButton::clicked, this, [this] { fetch(); });
        // The text as typed: a key of spaces may be sent, and the monitor refuses it.
        connect(m_key, &QLineEdit::textChanged, this,
                [this](const QString& text) { m_fetch->setEnabled(!text.isEmpty()); });
    }
    stack->addWidget(m_form);

    m_connect = new QPushButton(this);
    m_connect->setObjectName(QStringLiteral("planConnect"));
    m_connect->setFlat(true);
    m_connect->setFocusPolicy(Qt::NoFocus);
    m_connect->setFont(textFont(11));
    m_connect->setCursor(Qt::PointingHandCursor);
    {
        QPalette p = m_connect->palette();
        p.setColor(QPalette::ButtonText, palette::violet());
        m_connect->setPalette(p);
        m_connect->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    }
    stack->addWidget(m_connect, 0, Qt::AlignLeft);
    connect(m_connect, &QPushButton::clicked, this, [this] {
        // The flag is a request, not a guarantee: `update` shows the form only when the source is
        // not busy, refreshing, connected or saved.
        m_editing = true;
        formChanged();
    });
}

// The user's pick wins, then the first choice. The fixed endpoint at the end only gives the
// function something to return while the choices are empty.
PlanEndpoint ConnectionControls::selected() const {
    if (m_endpoint) return *m_endpoint;
    return m_choices.empty() ? PlanEndpoint(PlanEndpoint::miniMax) : m_choices.front();
}

// Leaves the chosen server and the checkbox alone, so a reopened form starts with them and an
// empty key.
void ConnectionControls::closeForm() {
    // setText, not clear(): it also drops the field's edit history, which holds the typed text.
    m_key->setText(QString());
    m_editing = false;
}

void ConnectionControls::fetch() {
    // The key, the checkbox and the endpoint are read before `closeForm` empties the field. This
    // local array owns the bytes that the view passed to `connect` points into, so it has to live
    // until that call returns.
    const QByteArray key = m_key->text().toUtf8();
    const auto remember = m_remember->isChecked() ? SubscriptionMonitor::Remember::yes
                                                  : SubscriptionMonitor::Remember::no;
    const PlanEndpoint endpoint = selected();
    // Closing before `connect` means that an `update` run during that call no longer finds the
    // form open or the key in its field.
    closeForm();
    m_monitor.connect(endpoint, std::string_view(key.constData(), size_t(key.size())), remember);
    formChanged();
}

// The callback comes after `update`, so the owner already sees the new group when it reacts, for
// example to measure the widget. It may be left unset.
void ConnectionControls::formChanged() {
    update(m_lastReport, m_choices);
    if (onFormChanged) onFormChanged();
}

// Hides the other groups in the same pass, so two are never left showing together. A new group
// must be added to this list, or it would stay visible beside the others. The cast gives the list
// a single element type.
void ConnectionControls::showGroup(QWidget* group) {
    for (QWidget* each : {m_busyGroup, m_refreshingGroup, m_connectedGroup, m_savedGroup, m_form,
                          static_cast<QWidget*>(m_connect)})
        each->setVisible(each == group);
}

// The order of the branches is the priority: vault work, then a running refresh, a live endpoint,
// a saved key, the open form, and last the connect link. A source that is both saved and
// refreshing therefore shows the progress row. An open form hidden by a higher state keeps its
// text and `m_editing`, and comes back when that state ends.
void ConnectionControls::update(const UsageReport& report,
                                const std::vector<PlanEndpoint>& choices) {
    // The form's handlers pass the stored members themselves, so comparing addresses avoids
    // copying an object onto itself.
    if (&report != &m_lastReport) m_lastReport = report;
    if (&choices != &m_choices) m_choices = choices;
    m_source = report.id;
    // `front` needs at least one element. With no choices the visible groups and errors stay as
    // they were.
    if (m_choices.empty()) return;
    const PlanEndpoint first = m_choices.front();
    const Wording words = wording(first);
    const std::string& s = m_source;

    const auto error = m_monitor.errors().find(s);
    const bool hasError = error != m_monitor.errors().end();
    // A fetch error needs quota data beside it in the report, except for the balance endpoint,
    // which shows it regardless.
    m_fetchError->setVisible(hasError &&
                             (!report.quota.empty() || first == PlanEndpoint::deepSeek));
    if (hasError) m_fetchError->setContent(message(error->second));
    const auto vaultError = m_monitor.vaultErrors().find(s);
    m_vaultError->setVisible(vaultError != m_monitor.vaultErrors().end());
    if (vaultError != m_monitor.vaultErrors().end()) m_vaultError->setContent(vaultError->second);

    const bool saved = m_monitor.saved().count(s) > 0;
    if (m_monitor.vaultBusy().count(s)) {
        showGroup(m_busyGroup);
    } else if (m_monitor.refreshing().count(s)) {
        m_progress->setContent(words.progress);
        // Cancel makes the same call as the button labelled as forgetting the key, so it is
        // offered only while nothing is saved.
        m_refreshCancel->setVisible(!saved);
        showGroup(m_refreshingGroup);
    } else if (m_monitor.endpoint(s)) {
        setLabel(m_retry, hasError ? QStringLiteral("Повторить") : QStringLiteral("Обновить"));
        m_savedMark->setVisible(saved);
        setLabel(m_disconnect,
                 saved ? QStringLiteral("Отключить и забыть") : QStringLiteral("Отключить"));
        showGroup(m_connectedGroup);
    } else if (saved) {
        // While a deletion is pending, access cannot be restored from here, which leaves the
        // delete button alone in the row.
        m_restore->setVisible(m_monitor.pendingDeletion().count(s) == 0);
        showGroup(m_savedGroup);
    } else if (m_editing) {
        const PlanEndpoint chosen = selected();
        // With a single endpoint there is nothing to pick, so the row is hidden, though the box is
        // still filled.
        m_serverRow->setVisible(m_choices.size() >= 2);
        if (m_server->count() != int(m_choices.size())) {
            m_server->clear();
            for (const PlanEndpoint& e : m_choices)
                m_server->addItem(qs(e.host()));
        }
        // Clearing and refilling the box loses its selection, so the index is set again from the
        // chosen endpoint on each pass.
        for (size_t i = 0; i < m_choices.size(); ++i)
            if (m_choices[i] == chosen) m_server->setCurrentIndex(int(i));
        m_key->setPlaceholderText(QString::fromUtf8(words.placeholder));
        m_key->setAccessibleName(QString::fromUtf8(words.placeholder));
        // Names the host of the chosen server, not of the first, so the user sees where the key
        // will go before sending it.
        m_note->setContent("Запрос каждые 5 минут на " + std::string(chosen.host()) + ". " +
                           (m_remember->isChecked()
                                ? "После проверки ключ будет доступен при следующем запуске."
                                : "Ключ останется в памяти до отключения или выхода."));
        m_extraNote->setVisible(words.extraNote != nullptr);
        if (words.extraNote) m_extraNote->setContent(words.extraNote);
        setLabel(m_fetch, QString::fromUtf8(words.fetch));
        // `update` can run while a key is half typed, so the button follows the field's present
        // text instead of being reset.
        m_fetch->setEnabled(!m_key->text().isEmpty());
        showGroup(m_form);
    } else {
        setLabel(m_connect, QString::fromUtf8(words.connect));
        showGroup(m_connect);
    }
}

}  // namespace korvane
