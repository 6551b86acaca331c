#pragma once
// The limits tab: the segment control and one usage card per source.
// Built once by its parent with the model and the view context, both outliving it; it
// observes the model itself and updates its widgets in place. Main thread only.
// (Placeholder until the view is built.)

#include <QWidget>

namespace korvane {

class PanelModel;
struct ViewContext;

class UsageView final : public QWidget {
  public:
    UsageView(PanelModel& model, ViewContext& context, QWidget* parent = nullptr);

  private:
    PanelModel& m_model;
    ViewContext& m_context;
};

}  // namespace korvane
