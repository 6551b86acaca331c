#pragma once
// The panel's header row: the mark (the still pulse, or the pixel worker while sessions run
// or wait), the title, one chip (the request chip while requests are queued, else the
// activity chip while sessions are active), the settings menu, and the pin and hide buttons.
// Built once; `refresh` updates every widget in place from the model. The request chip's
// countdown joins the shared second ticker only while it shows. The model and the context
// outlive the header; owned by its parent widget; main thread only.

#include <QWidget>
#include <array>
#include <memory>
#include <optional>

#include "app/views/common/SecondTicker.h"

class QLabel;

namespace korvane {

class AgentIcon;
class Capsule;
class ElidedLabel;
class PanelModel;
class PixelWorker;
class PulseMark;
class SettingsMenu;
class ToolButton;
struct ViewContext;

class PanelHeader final : public QWidget {
  public:
    PanelHeader(PanelModel& model, ViewContext& context, QWidget* parent = nullptr);
    ~PanelHeader() override;

    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void buildRequestChip();
    void buildActivityChip();
    void refreshChips();
    void refreshCountdown();
    void updateTicking();

    PanelModel& m_model;
    ViewContext& m_context;

    PulseMark* m_pulse;
    PixelWorker* m_worker;
    Capsule* m_requestChip = nullptr;
    QLabel* m_backGlyph = nullptr;
    QLabel* m_backText = nullptr;
    ElidedLabel* m_requestCount = nullptr;
    QLabel* m_countdown = nullptr;
    Capsule* m_activityChip = nullptr;
    std::array<AgentIcon*, 3> m_icons{};
    ElidedLabel* m_activeCount = nullptr;
    std::unique_ptr<SettingsMenu> m_settings;
    ToolButton* m_pin;
    ToolButton* m_hide;

    bool m_shown = false;
    std::optional<SecondTicker::Id> m_ticking;
};

}  // namespace korvane
