#include "app/views/panel/SessionListView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/model/PanelModel.h"
#include "app/views/ViewContext.h"

namespace korvane {

SessionListView::SessionListView(PanelModel& model, ViewContext& context, QWidget* parent)
    : QWidget(parent), m_model(model), m_context(context) {
    setObjectName(QStringLiteral("sessionList"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("SessionListView"), this));
}

}  // namespace korvane
