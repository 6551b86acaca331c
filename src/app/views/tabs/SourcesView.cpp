#include "app/views/tabs/SourcesView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/model/PanelModel.h"
#include "app/views/ViewContext.h"

namespace korvane {

SourcesView::SourcesView(PanelModel& model, ViewContext& context, QWidget* parent)
    : QWidget(parent), m_model(model), m_context(context) {
    setObjectName(QStringLiteral("sourcesView"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("SourcesView"), this));
}

}  // namespace korvane
