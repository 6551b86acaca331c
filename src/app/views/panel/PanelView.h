#pragma once
// The whole content of the panel window: header, tabs with their content, the request card over
// them, and the footer. Built once by its parent with the model and the view context, both
// outliving it; it observes the model itself and updates its widgets in place. Main thread only.
// (Placeholder until the view is built.)

#include <QWidget>

namespace korvane {

class PanelModel;
struct ViewContext;

class PanelView final : public QWidget {
  public:
    PanelView(PanelModel& model, ViewContext& context, QWidget* parent = nullptr);

  private:
    PanelModel& m_model;
    ViewContext& m_context;
};

}  // namespace korvane
