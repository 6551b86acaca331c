#pragma once
// The lower rows of a plan source's usage card: the last fetch failure, the last keyring
// failure, and one group of controls for what the subscription monitor is doing with the
// source — keyring work, a fetch in flight, a live connection, a saved key, or the key form
// and the button that opens it. Every action is one call to the monitor or a change of the
// form's own state; the monitor's published state comes back through `update`.
//
// The form's state (open, typed key, keyring checkbox, chosen server) belongs to this widget
// and survives every update. The key lives only in the masked field: never in a tooltip or
// accessible text, and the field is emptied whenever the form closes.
//
// Owned by its card; the monitor and the scheduler outlive it. Main thread only.

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "usage/UsageReport.h"
#include "usage/plans/PlanEndpoint.h"
#include "usage/plans/SubscriptionMonitor.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace korvane {

class UsageLabel;

class ConnectionControls final : public QWidget {
  public:
    // The texts that depend on the source's first endpoint.
    struct Wording {
        const char* connect;
        const char* placeholder;
        const char* fetch;
        const char* progress;
        const char* extraNote;  // none: nullptr
    };
    static Wording wording(PlanEndpoint first);
    // The endpoints whose plan source is `source`, in declaration order.
    static std::vector<PlanEndpoint> choices(const std::string& source);

    ConnectionControls(SubscriptionMonitor& monitor, Scheduler& scheduler,
                       QWidget* parent = nullptr);

    // Shows the rows for the card's report; `choices` is never empty here.
    void update(const UsageReport& report, const std::vector<PlanEndpoint>& choices);

    bool editing() const { return m_editing; }
    // Called after the form opened or closed by the user's hand, so the card can redraw the
    // rows that give way to it.
    std::function<void()> onFormChanged;
    // Closes the form and empties the key field.
    void closeForm();

  private:
    PlanEndpoint selected() const;
    void showGroup(QWidget* group);
    void fetch();
    void formChanged();

    SubscriptionMonitor& m_monitor;
    UsageReport m_lastReport;
    std::string m_source;
    std::vector<PlanEndpoint> m_choices;
    bool m_editing = false;
    std::optional<PlanEndpoint> m_endpoint;

    UsageLabel* m_fetchError;
    UsageLabel* m_vaultError;
    QWidget* m_busyGroup;
    QWidget* m_refreshingGroup;
    UsageLabel* m_progress;
    QPushButton* m_refreshCancel;
    QWidget* m_connectedGroup;
    QPushButton* m_retry;
    QWidget* m_savedMark;
    QPushButton* m_disconnect;
    QWidget* m_savedGroup;
    QPushButton* m_restore;
    QPushButton* m_forget;
    QWidget* m_form;
    QWidget* m_serverRow;
    QComboBox* m_server;
    QLineEdit* m_key;
    QCheckBox* m_remember;
    UsageLabel* m_note;
    UsageLabel* m_extraNote;
    QPushButton* m_fetch;
    QPushButton* m_connect;
};

}  // namespace korvane
