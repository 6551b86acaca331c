#include "app/views/panel/PanelView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/model/PanelModel.h"
#include "app/views/ViewContext.h"

namespace korvane {

PanelView::PanelView(PanelModel& model, ViewContext& context, QWidget* parent)
    : QWidget(parent), m_model(model), m_context(context) {
    setObjectName(QStringLiteral("panelView"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("PanelView"), this));
}

}  // namespace korvane
