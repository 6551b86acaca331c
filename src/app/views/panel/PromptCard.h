#pragma once
// The card on which the user answers an agent's pending request (an approval or a question), with
// the queue rows. Built once by its parent with the model and the view context, both outliving it;
// it observes the model itself and updates its widgets in place. Main thread only. (Placeholder
// until the view is built.)

#include <QWidget>

namespace korvane {

class PanelModel;
struct ViewContext;

class PromptCard final : public QWidget {
  public:
    PromptCard(PanelModel& model, ViewContext& context, QWidget* parent = nullptr);

  private:
    PanelModel& m_model;
    ViewContext& m_context;
};

}  // namespace korvane
