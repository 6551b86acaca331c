#pragma once
// The agents tab: one card per source and the request and notification switches.
// Built once by its parent with the model and the view context, both outliving it; it
// observes the model itself and updates its widgets in place. Main thread only.
// (Placeholder until the view is built.)

#include <QWidget>

namespace korvane {

class PanelModel;
struct ViewContext;

class SourcesView final : public QWidget {
  public:
    SourcesView(PanelModel& model, ViewContext& context, QWidget* parent = nullptr);

  private:
    PanelModel& m_model;
    ViewContext& m_context;
};

}  // namespace korvane
