#pragma once
// The tabs' small on/off switch: a violet track with a white knob while on, a dim track while
// off. A click flips it and hands the new state to the action; `setOn` from a refresh never
// calls the action, so the model's value and the switch cannot chase each other. The label is
// not drawn: it is the accessible name (and the tooltip, when one is given). It never takes
// keyboard focus (the panel does not activate). Owned by its parent widget; main thread only.

#include <QAbstractButton>
#include <functional>

namespace korvane {

class ToggleSwitch final : public QAbstractButton {
  public:
    ToggleSwitch(const QString& label, std::function<void(bool on)> action,
                 QWidget* parent = nullptr);

    // Updated in place, so hover and a pressed pointer survive a refresh.
    void setOn(bool on);
    bool on() const { return isChecked(); }
    void setLabel(const QString& label, const QString& tooltip = {});

    QSize sizeHint() const override { return {30, 18}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::function<void(bool)> m_action;
};

}  // namespace korvane
