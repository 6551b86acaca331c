#pragma once
// Where the request under review is answered: while the model reviews requests and has a
// current one, a `RequestCard` for it; otherwise nothing. The card is kept as long as the
// current request keeps its id (so its arming and open details survive every refresh) and
// replaced by a fresh one when another request becomes current. Built once by the panel's
// root view with the model and the view context, both outliving it; it observes the model
// itself. Main thread only.

#include <QWidget>

#include "app/model/PanelModel.h"

namespace korvane {

class RequestCard;
struct ViewContext;

class PromptCard final : public QWidget {
  public:
    PromptCard(PanelModel& model, ViewContext& context, QWidget* parent = nullptr);
    ~PromptCard() override;

    // The card on show, if any.
    RequestCard* card() const { return m_card; }
    // As much room as a panel has: the card takes all the height it is offered.
    QSize sizeHint() const override;
    // Never the height of its wrapped texts: a centred card would shrink to them.
    bool hasHeightForWidth() const override { return false; }

  private:
    void refresh();

    PanelModel& m_model;
    ViewContext& m_context;
    PanelModel::ObserverId m_observer;
    RequestCard* m_card = nullptr;
};

}  // namespace korvane
