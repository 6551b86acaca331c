#pragma once
// The sessions tab: the session list with its groups, search and empty states (named apart from the
// model's SessionList). Built once by its parent with the model and the view context, both
// outliving it; it observes the model itself and updates its widgets in place. Main thread only.
// (Placeholder until the view is built.)

#include <QWidget>

namespace korvane {

class PanelModel;
struct ViewContext;

class SessionListView final : public QWidget {
  public:
    SessionListView(PanelModel& model, ViewContext& context, QWidget* parent = nullptr);

  private:
    PanelModel& m_model;
    ViewContext& m_context;
};

}  // namespace korvane
